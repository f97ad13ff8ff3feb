// The contact sheet's frames in the colour every viewer reads a PNG in.
#pragma once

#include <vector>

#include "colour_space.h"
#include "picture.h"

// Frames taken from an output's pictures in `colour`: tone mapped to SDR
// when that is HDR, as untagged pictures of HDR are; else left as they are.
void ToSdr(std::vector<Picture>& frames, const ColourSpace& colour);
