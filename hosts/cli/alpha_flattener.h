// Pictures with transparency (PNG, WebP, GIF, ProRes 4444, ...) shown over
// a background colour, as players show them, before they are fitted and
// rolled: the roll's pictures have no transparency of their own.
#pragma once

#include <stdint.h>

#include <string>

#include "colour_space.h"
#include "ffmpeg_util.h"

class AlphaFlattener {
public:
    // `background`: 0x00BBGGRR. `colour`: the colour of the frames given.
    AlphaFlattener(std::string name, uint32_t background, const ColourSpace& colour);

    // `frame` itself when it has no transparency, else the frame over the
    // background in 24-bit BGR (48-bit RGB for deeper sources), owned here
    // and valid until the next call.
    const AVFrame* Flatten(const AVFrame* frame);

private:
    std::string name_;
    uint8_t background_[3];  // red, green, blue
    ColourSpace colour_;
    SwsPtr sws_;
    int swsFormat_ = -1, swsWidth_ = 0, swsHeight_ = 0;
    FramePtr rgba_, flat_;
};

// Whether frames of `format` can carry transparency (a palette counts).
bool CarriesAlpha(AVPixelFormat format);
