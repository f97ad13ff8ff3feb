// The two pictures `rollfx demo` rolls between, drawn by the program so that
// every part of the roll is easy to see: colour bars under a grid, and a
// gradient with large shapes.
#pragma once

#include "picture.h"

Picture DemoBars(int width, int height);
Picture DemoShapes(int width, int height);
