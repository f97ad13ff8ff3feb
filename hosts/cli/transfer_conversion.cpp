#include "transfer_conversion.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include <math.h>
#include <stdio.h>

#include <algorithm>

namespace {

// BT.2408: the light of SDR white (and of HDR's reference white).
constexpr double kReferenceWhiteNits = 203;
// The peak of the HLG display the conversions assume (BT.2100's reference).
constexpr double kHlgPeakNits = 1000;

const char* ZscaleTransfer(AVColorTransferCharacteristic t) {
    switch (t) {
        case AVCOL_TRC_SMPTE2084: return "smpte2084";
        case AVCOL_TRC_ARIB_STD_B67: return "arib-std-b67";
        case AVCOL_TRC_SMPTE170M: return "601";
        case AVCOL_TRC_BT2020_10: return "2020_10";
        case AVCOL_TRC_BT2020_12: return "2020_12";
        case AVCOL_TRC_IEC61966_2_1: return "iec61966-2-1";
        case AVCOL_TRC_LINEAR: return "linear";
        default: return "709";  // BT.709 and the curves players show as it
    }
}

const char* ZscalePrimaries(AVColorPrimaries p) {
    switch (p) {
        case AVCOL_PRI_BT2020: return "bt2020";
        case AVCOL_PRI_BT470BG: return "bt470bg";
        case AVCOL_PRI_SMPTE170M: return "smpte170m";
        case AVCOL_PRI_SMPTE432: return "smpte432";
        case AVCOL_PRI_SMPTE431: return "smpte431";
        default: return "bt709";
    }
}

const char* ZscaleMatrix(AVColorSpace m) {
    switch (m) {
        case AVCOL_SPC_BT2020_NCL: return "bt2020nc";
        case AVCOL_SPC_BT2020_CL: return "bt2020c";
        case AVCOL_SPC_BT470BG: return "bt470bg";
        case AVCOL_SPC_SMPTE170M: return "smpte170m";
        default: return "bt709";
    }
}

// The light linear 1.0 stands for on either side of the conversion.
double NominalPeak(AVColorTransferCharacteristic t) {
    return t == AVCOL_TRC_ARIB_STD_B67 ? kHlgPeakNits : kReferenceWhiteNits;
}

}  // namespace

bool IsHdrTransfer(AVColorTransferCharacteristic transfer) {
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

bool NeedsTransferConversion(const ColourSpace& in, const ColourSpace& out) {
    if (!IsHdrTransfer(in.transfer) && !IsHdrTransfer(out.transfer)) return false;
    return in.transfer != out.transfer || in.primaries != out.primaries;
}

double PeakNits(const AVFrame* frame) {
    if (const AVFrameSideData* d = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const AVContentLightMetadata* light = reinterpret_cast<const AVContentLightMetadata*>(d->data);
        if (light->MaxCLL > 0) return light->MaxCLL;
    }
    if (const AVFrameSideData* d = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        const AVMasteringDisplayMetadata* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data);
        if (m->has_luminance && av_q2d(m->max_luminance) > 0) return av_q2d(m->max_luminance);
    }
    return 1000;
}

uint32_t ColourRefIn(uint32_t colourRef, const ColourSpace& out) {
    if (!IsHdrTransfer(out.transfer)) return colourRef;
    // To the light an SDR display shows (BT.1886's gamma of 2.4, as zscale
    // takes SDR pictures), 1.0 being reference white.
    double rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = pow(((colourRef >> (8 * c)) & 0xFF) / 255.0, 2.4);
    if (out.primaries == AVCOL_PRI_BT2020) {  // BT.2087's BT.709 to BT.2020
        const double r = rgb[0], g = rgb[1], b = rgb[2];
        rgb[0] = 0.627404 * r + 0.329283 * g + 0.043313 * b;
        rgb[1] = 0.069097 * r + 0.919540 * g + 0.011362 * b;
        rgb[2] = 0.016391 * r + 0.088013 * g + 0.895595 * b;
    }
    uint32_t result = 0;
    for (int c = 0; c < 3; ++c) {
        double e;
        if (out.transfer == AVCOL_TRC_SMPTE2084) {
            // ST 2084's inverse EOTF of the light in units of 10000 cd/m².
            const double y = std::max(0.0, rgb[c]) * kReferenceWhiteNits / 10000;
            const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                         c3 = 2392.0 / 4096 * 32;
            const double p = pow(y, m1);
            e = pow((c1 + c2 * p) / (1 + c3 * p), m2);
        } else {
            // HLG on its 1000 cd/m² display: back through the system gamma
            // of 1.2 to scene light, then BT.2100's OETF.
            const double scene = pow(std::max(0.0, rgb[c]) * kReferenceWhiteNits / kHlgPeakNits, 1 / 1.2);
            const double a = 0.17883277, b = 1 - 4 * a, cc = 0.5 - a * log(4 * a);
            e = scene <= 1.0 / 12 ? sqrt(3 * scene) : a * log(12 * scene - b) + cc;
        }
        const long code = lround(std::clamp(e, 0.0, 1.0) * 255);
        result |= static_cast<uint32_t>(code) << (8 * c);
    }
    return result;
}

std::string TransferConversionChain(const ColourSpace& in, bool inRgb, const ColourSpace& out, double peakNits) {
    std::string chain;
    char text[256];
    // To linear light, 1.0 standing for the source's nominal peak.
    snprintf(text, sizeof text, "zscale=tin=%s:pin=%s:p=%s", ZscaleTransfer(in.transfer), ZscalePrimaries(in.primaries),
             ZscalePrimaries(in.primaries));
    chain += text;
    if (!inRgb) {
        snprintf(text, sizeof text, ":min=%s:rin=%s", ZscaleMatrix(in.matrix),
                 in.range == AVCOL_RANGE_JPEG ? "full" : "limited");
        chain += text;
    }
    snprintf(text, sizeof text, ":t=linear:npl=%g,format=gbrpf32le", NominalPeak(in.transfer));
    chain += text;
    // Then 1.0 is reference white (where HLG's 1.0 was its peak) ...
    const double toWhite = NominalPeak(in.transfer) / kReferenceWhiteNits;
    // ... HDR into SDR: reference white at SDR white. Mobius's curve keeps
    // the light below 95 % of it as it is and rolls what lies above, up to
    // the source's peak, into the last 5 % (PQ's 100, 203 and 1000 cd/m²
    // at Y' 180, 234 and 235; the curve's default knee, 30 %, had put
    // reference white at 203, 85 % of the way to white).
    const bool toneMap = IsHdrTransfer(in.transfer) && !IsHdrTransfer(out.transfer);
    const double fromWhite = kReferenceWhiteNits / NominalPeak(out.transfer);
    const double scale = toWhite * fromWhite;
    if (scale != 1.0) {
        snprintf(text, sizeof text, ",tonemap=linear:param=%.6f:peak=1:desat=0", scale);
        chain += text;
    }
    const double peak = (in.transfer == AVCOL_TRC_ARIB_STD_B67 ? kHlgPeakNits : peakNits) / kReferenceWhiteNits;
    if (toneMap && peak > 1) {
        snprintf(text, sizeof text, ",tonemap=mobius:param=0.95:peak=%.6f:desat=0", peak);
        chain += text;
    }
    // Into the output's primaries and transfer.
    snprintf(text, sizeof text, ",zscale=p=%s:t=%s:npl=%g,format=gbrp16le", ZscalePrimaries(out.primaries),
             ZscaleTransfer(out.transfer), NominalPeak(out.transfer));
    chain += text;
    return chain;
}
