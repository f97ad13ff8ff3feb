/*
 * Overrides the renderer's cached instruction-set level, which RollCpuLevelInUse reads, and
 * translates levels to and from names through one table.
 */
#include "render/cpu_level_limit.h"

#include <string.h>

#include "render/cpu_level_cache.h"

RollCpuLevel RollCpuLimitLevel(RollCpuLevel most) {
    RollCpuLevel use = kRollCpuPortable;
    for (int32_t i = 0; i < kRollCpuLevelCountOfTarget; ++i) {
        const RollCpuLevel l = kRollCpuLevelsOfTarget[i];
        // On an x86 CPU without SSSE3, a `most` of kRollCpuSsse3 stops here with kRollCpuSse2 kept
        // in `use`.
        if (!RollCpuOffers(l)) break;
        use = l;
        if (l == most) break;
    }
    // A nonzero value here keeps RollCpuLevelInUse from asking the CPU again.
    __atomic_store_n(&g_rollCpuLevel, static_cast<int>(use), __ATOMIC_RELAXED);
    return use;
}

namespace {

constexpr struct {
    RollCpuLevel level;
    const char* name;
} kLevels[] = {{kRollCpuPortable, "portable"}, {kRollCpuSse2, "sse2"},  {kRollCpuSsse3, "ssse3"},
               {kRollCpuSimd128, "simd128"},   {kRollCpuNeon, "neon"}};

}  // namespace

RollCpuLevel RollCpuLevelNamed(const char* name) {
    for (const auto& l : kLevels)
        if (strcmp(name, l.name) == 0) return l.level;
    return static_cast<RollCpuLevel>(0);
}

const char* RollCpuLevelName(RollCpuLevel level) {
    for (const auto& l : kLevels)
        if (l.level == level) return l.name;
    return "?";
}
