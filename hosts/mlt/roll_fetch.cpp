/*
 * Runs one blocking fetch per frame, overlapped on an extra thread or in sequence, leaving each
 * result and its error in the caller's RollImage.
 */
#include "hosts/mlt/roll_fetch.h"

#include <exception>
#include <thread>

namespace {

void Fetch(mlt_frame frame, mlt_image_format format, int width, int height, RollImage* out) {
    out->format = format, out->width = width, out->height = height;
    // These fields carry the request in and MLT's answer out; the final 0 requests no writable
    // image.
    out->error = mlt_frame_get_image(frame, &out->image, &out->format, &out->width, &out->height, 0);
}

}  // namespace

void RollFetchImages(mlt_frame first, mlt_frame second, mlt_image_format format, int width, int height,
                     bool together, RollImage* firstImage, RollImage* secondImage) {
    if (together) {
        std::thread other;
        try {
            other = std::thread(Fetch, first, format, width, height, firstImage);
        } catch (const std::exception&) {
            // No thread to be had: the first is fetched below, in turn.
        }
        if (other.joinable()) {
            Fetch(second, format, width, height, secondImage);
            // The thread writes to firstImage, and destroying a still joinable std::thread would
            // terminate the program.
            other.join();
            return;
        }
    }
    Fetch(first, format, width, height, firstImage);
    Fetch(second, format, width, height, secondImage);
}
