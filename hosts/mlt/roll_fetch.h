// The two frames' images a roll is painted from, fetched side by side.
#pragma once

#include <stdint.h>

extern "C" {
#include <framework/mlt.h>
}

// One frame's image as mlt_frame_get_image gave it: asked for in `format`
// at `width` x `height`, given back in what it says.
struct RollImage {
    uint8_t* image = nullptr;
    mlt_image_format format = mlt_image_none;
    int width = 0, height = 0;
    int error = 1;
};

// Both frames' images, asked for in `format` at `width` x `height`. With
// `together`, the first on a thread of its own while the calling thread
// fetches the second: each frame comes from its own track, and fetching one
// (decoding it, converting it to the format asked for) is most of a roll's
// cost when the consumer asks for RGB. Else, or where no thread can be
// started, one after the other on the calling thread. Either way each
// frame's image is fetched once, as mlt_frame_get_image fetches it.
void RollFetchImages(mlt_frame first, mlt_frame second, mlt_image_format format, int width, int height,
                     bool together, RollImage* firstImage, RollImage* secondImage);
