// From a transition's progress to the renderer's percent and images.
#pragma once

#include <stdint.h>
#include <string.h>

// Progress 0 (+0 or -0) shows the first image and exactly 1 the second,
// untouched by the roll: compare bit patterns, as the host's progress is a
// single-precision float.
inline bool RollShowsFirst(float progress) {
    uint32_t bits;
    memcpy(&bits, &progress, 4);
    return (bits & 0x7FFFFFFFu) == 0;
}

inline bool RollShowsSecond(float progress) {
    uint32_t bits;
    memcpy(&bits, &progress, 4);
    return bits == 0x3F800000u;
}

// The percent for `progress`, in single precision: progress x 100, or 100
// minus that when reversed (and then the second image is the one that rolls
// away). Never clamped.
inline float RollPercent(float progress, bool reverse) {
    const float percent = progress * 100.0f;
    return reverse ? 100.0f - percent : percent;
}
