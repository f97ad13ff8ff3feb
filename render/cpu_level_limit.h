// For test programs only; not part of the module. Lowers the level the
// renderer paints with in this process, so that one machine runs every path
// the renderer has (as dav1d's checkasm and libyuv's MaskCpuFlags do). The
// module's own exports have no such setting: a program that loads the
// module gets the CPU's own level there, and reaches the limited level by
// calling the renderer or the apply entry linked into itself, from the same
// objects the module is linked from.
#pragma once

#include "render/cpu_features.h"
#include "render/cpu_level_names.h"

// Paints with the highest level the CPU offers at or below `most` on this
// target's ladder from now on (a level of another target: the CPU's own);
// returns the level now in use. Call it before
// rendering starts, not while another thread renders.
RollCpuLevel RollCpuLimitLevel(RollCpuLevel most);
