// A contact sheet: frames across the transition in a grid, so that one
// picture shows the whole effect.
#pragma once

#include <vector>

#include "picture.h"

// Up to this many frames go on a sheet, chosen evenly across the transition.
constexpr int kSheetFrames = 12;

// Which of `frameCount` transition frames go on the sheet.
std::vector<int> SheetFrameIndices(int frameCount);

// The sheet: frames scaled to `thumbWidth` wide, four to a row.
Picture ContactSheet(const std::vector<Picture>& frames, int thumbWidth);
