/*
 * Overwrites the cached level, so RollCpuLevelInUse returns the capped one without asking the CPU.
 */
#include "render/cpu_level_limit.h"

#include "render/cpu_level_cache.h"

RollCpuLevel RollCpuLimitLevel(RollCpuLevel most) {
    RollCpuLevel use = kRollCpuPortable;
    for (int32_t i = 0; i < kRollCpuLevelCountOfTarget; ++i) {
        const RollCpuLevel l = kRollCpuLevelsOfTarget[i];
        if (!RollCpuOffers(l)) break;
        use = l;
        // With SSSE3 offered, a `most` of kRollCpuSse2 stops here at 2.
        if (l == most) break;
    }
    __atomic_store_n(&g_rollCpuLevel, static_cast<int>(use), __ATOMIC_RELAXED);
    return use;
}
