// Names compared without regard to letter case (formats, encoders,
// extensions, presets, pixel formats): lowered first, in ASCII.
#pragma once

#include <ctype.h>

#include <algorithm>
#include <string>

inline std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return s;
}
