// Roll colours as people write them, for every host: one table of names.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct NamedColour {
    const char* name;  // lower case
    uint32_t rgb;      // 0xRRGGBB
};

// The table of names, sorted by name, and its length.
const NamedColour* NamedColours(size_t* count);

// A name of the table, in any letter case, as 0xRRGGBB.
bool ColourNamed(const std::string& name, uint32_t* rgb);

// "#RRGGBB", "#RGB" or a CSS colour name (any case), nothing around it, as
// a COLORREF word 0x00BBGGRR.
bool ParseColour(const std::string& text, uint32_t* colourRef);
