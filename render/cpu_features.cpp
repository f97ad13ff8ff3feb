#include "render/cpu_features.h"

#include <cpuid.h>

#include "render/cpu_level_cache.h"

#if !defined(__i386__) && !defined(__x86_64__)
#error "the renderer is written for x86 CPUs with SSE2"
#endif

int g_rollCpuLevel = 0;

RollCpuLevel RollCpuLevelOffered() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0 ? kRollCpuSsse3 : kRollCpuSse2;
}

RollCpuLevel RollCpuLevelInUse() {
    // Asking costs a trip out of a virtual machine, far more than a small
    // call, so the answer is kept.
    int known = __atomic_load_n(&g_rollCpuLevel, __ATOMIC_RELAXED);
    if (known == 0) {
        known = RollCpuLevelOffered();
        __atomic_store_n(&g_rollCpuLevel, known, __ATOMIC_RELAXED);
    }
    return static_cast<RollCpuLevel>(known);
}
