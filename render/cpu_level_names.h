// The renderer's instruction-set levels by name, for what reports or takes
// them: the web package's cpuLevel, the test programs' --cpu=. Not part of
// the module.
#pragma once

#include "render/cpu_features.h"

// "portable", "sse2", "ssse3", "simd128", "neon". Returns 0 for any other
// name.
RollCpuLevel RollCpuLevelNamed(const char* name);
const char* RollCpuLevelName(RollCpuLevel level);
