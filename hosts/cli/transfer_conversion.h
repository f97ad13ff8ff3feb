// Pictures brought from one transfer to another where HDR is involved: SDR
// into PQ or HLG with SDR white at 203 cd/m² (BT.2408's reference white),
// PQ or HLG into SDR by a tone map that puts reference white at SDR white
// and rolls the highlights off above it, and PQ and HLG into each other. Done
// by FFmpeg's zscale and tonemap filters in linear light; the primaries are
// converted on the way.
#pragma once

#include <stdint.h>

#include <string>

#include "colour_space.h"
#include "ffmpeg_util.h"

// PQ (SMPTE ST 2084) or HLG (ARIB STD-B67).
bool IsHdrTransfer(AVColorTransferCharacteristic transfer);

// Whether pictures in `in` need the conversion below to show right in `out`:
// HDR on one side or both, and another transfer or other primaries.
bool NeedsTransferConversion(const ColourSpace& in, const ColourSpace& out);

// The brightest light a frame's HDR metadata states (content light level,
// else the mastering display's peak), in cd/m²; 1000 when it states none.
double PeakNits(const AVFrame* frame);

// A colour as people write it (0x00BBGGRR, SDR BT.709 / sRGB, as the
// cylinder's) in the RGB code values of pictures in `out`: itself for SDR;
// for PQ and HLG, the same colour with its white at 203 cd/m², in `out`'s
// primaries, as the SDR inputs are brought there.
uint32_t ColourRefIn(uint32_t colourRef, const ColourSpace& out);

// The filter chain from `in` (RGB pixels when `inRgb`) to planar 16-bit RGB
// (gbrp16le, full range) in `out`'s primaries and transfer; `peakNits`: the
// source's brightest light, for the tone map.
std::string TransferConversionChain(const ColourSpace& in, bool inRgb, const ColourSpace& out, double peakNits);
