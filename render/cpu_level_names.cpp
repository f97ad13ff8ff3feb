/*
 * Translates levels to names and back by searching one shared table, so both directions agree.
 */
#include "render/cpu_level_names.h"

#include <string.h>

namespace {

constexpr struct {
    RollCpuLevel level;
    const char* name;
} kLevels[] = {{kRollCpuPortable, "portable"}, {kRollCpuSse2, "sse2"},  {kRollCpuSsse3, "ssse3"},
               {kRollCpuSimd128, "simd128"},   {kRollCpuNeon, "neon"}};

}  // namespace

// `name` must not be null, and case matters: "SSE2" gives 0.
RollCpuLevel RollCpuLevelNamed(const char* name) {
    for (const auto& l : kLevels)
        if (strcmp(name, l.name) == 0) return l.level;
    return static_cast<RollCpuLevel>(0);
}

const char* RollCpuLevelName(RollCpuLevel level) {
    for (const auto& l : kLevels)
        if (l.level == level) return l.name;
    // Level 0, an unknown name's result, ends here.
    return "?";
}
