#include "colour.h"

#include <ctype.h>
#include <strings.h>

#include <algorithm>

extern "C" {
#include <libavutil/parseutils.h>
}

namespace {

struct NamedColour {
    const char* name;
    uint32_t rgb;  // 0xRRGGBB
};

// The CSS colour names FFmpeg's table lacks, or gives another value (CSS's
// own is the one people expect); every other name is FFmpeg's.
const NamedColour kNamedColours[] = {
    {"darkgrey", 0xA9A9A9}, {"darkslategrey", 0x2F4F4F}, {"dimgrey", 0x696969}, {"grey", 0x808080},
    {"lightgray", 0xD3D3D3}, {"lightslategrey", 0x778899}, {"mediumpurple", 0x9370DB},
    {"palevioletred", 0xDB7093}, {"rebeccapurple", 0x663399}, {"slategrey", 0x708090},
};

// A name of FFmpeg's colour table, any case, as 0xRRGGBB: the table that
// av_parse_color reads (sorted by name, any case), searched the same way
// but without its message on stderr for a name the table lacks.
bool FfmpegColourNamed(const std::string& name, uint32_t* rgb) {
    static const int count = [] {
        int n = 0;
        const uint8_t* c = nullptr;
        while (av_get_known_color_name(n, &c)) ++n;
        return n;
    }();
    int low = 0, high = count;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const uint8_t* c = nullptr;
        const int order = strcasecmp(name.c_str(), av_get_known_color_name(mid, &c));
        if (order == 0) {
            *rgb = static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
            return true;
        }
        if (order < 0) high = mid; else low = mid + 1;
    }
    return false;
}

}  // namespace

bool ParseColour(const std::string& text, uint32_t* colourRef) {
    uint32_t rgb = 0;
    if (text.size() == 4 && text[0] == '#') {  // #rgb: each digit doubled
        for (size_t i = 1; i < 4; ++i) {
            const char c = text[i];
            if (!isxdigit(static_cast<unsigned char>(c))) return false;
            const uint32_t d = static_cast<uint32_t>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10));
            rgb = rgb << 8 | d << 4 | d;
        }
    } else if (text.size() == 7 && text[0] == '#') {
        for (size_t i = 1; i < 7; ++i) {
            const char c = text[i];
            if (!isxdigit(static_cast<unsigned char>(c))) return false;
            rgb = rgb << 4 | static_cast<uint32_t>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10));
        }
    } else {
        std::string name = text;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
        const NamedColour* found = nullptr;
        for (const NamedColour& c : kNamedColours)
            if (name == c.name) found = &c;
        if (found) {
            rgb = found->rgb;
        } else {
            // Names only: FFmpeg's other forms (0xRRGGBB, @alpha, "random")
            // are not colours people name.
            const bool letters = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return isalpha(c); });
            if (!letters || !FfmpegColourNamed(name, &rgb)) return false;
        }
    }
    // COLORREF order: red in the low byte.
    *colourRef = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    return true;
}
