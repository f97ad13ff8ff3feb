// The largest frame rollfx makes and the largest picture it reads. Its
// frames in flight are bounded by what one costs; these bound what one
// costs. Pictures may be larger than frames (a phone's 108-megapixel photo
// fitted into a --size), but one decoded picture still has a bound.
#pragma once

#include <stdint.h>

// Frames: 2^26 pixels (8192 x 8192).
constexpr int64_t kMostFramePixels = int64_t(1) << 26;
constexpr const char* kMostFrameText = "8192x8192 (67 megapixels)";
// A side of a frame: --size takes 1 to 16384.
constexpr int kMostFrameSide = 16384;

// Pictures read: 2^27 pixels (such as 13376 x 10034).
constexpr int64_t kMostPicturePixels = int64_t(1) << 27;
constexpr const char* kMostPictureText = "134 megapixels";
