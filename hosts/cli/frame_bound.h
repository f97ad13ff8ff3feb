// The largest picture rollfx reads or frame it makes, whatever the input or
// output: 2^26 pixels (8192 x 8192). Its frames in flight are bounded by
// what one costs; this bounds what one costs.
#pragma once

#include <stdint.h>

constexpr int64_t kMostFramePixels = int64_t(1) << 26;

// The bound as messages give it.
constexpr const char* kMostFrameText = "8192x8192 (67 megapixels)";
