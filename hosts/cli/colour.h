// Roll colours as people write them.
#pragma once

#include <stdint.h>

#include <string>

// "#RRGGBB", "#RGB" or a CSS colour name (any case), as a COLORREF word
// 0x00BBGGRR.
bool ParseColour(const std::string& text, uint32_t* colourRef);
