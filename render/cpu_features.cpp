#include "render/cpu_features.h"

#include "render/cpu_level_cache.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

int g_rollCpuLevel = 0;

// The ladder and the CPU check of each target. A WebAssembly module built
// with SIMD only loads where the engine has it, so the build decides.
#if defined(__i386__) || defined(__x86_64__)

const RollCpuLevel kRollCpuLevelsOfTarget[] = {kRollCpuPortable, kRollCpuSse2, kRollCpuSsse3};

RollCpuLevel RollCpuLevelOffered() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0 ? kRollCpuSsse3 : kRollCpuSse2;
}

#elif defined(__wasm_simd128__)

const RollCpuLevel kRollCpuLevelsOfTarget[] = {kRollCpuPortable, kRollCpuSimd128};

RollCpuLevel RollCpuLevelOffered() { return kRollCpuSimd128; }

#elif defined(__aarch64__) && defined(__ARM_NEON)

// Advanced SIMD is part of every AArch64 CPU that runs a general-purpose OS.
const RollCpuLevel kRollCpuLevelsOfTarget[] = {kRollCpuPortable, kRollCpuNeon};

RollCpuLevel RollCpuLevelOffered() { return kRollCpuNeon; }

#else

const RollCpuLevel kRollCpuLevelsOfTarget[] = {kRollCpuPortable};

RollCpuLevel RollCpuLevelOffered() { return kRollCpuPortable; }

#endif

const int32_t kRollCpuLevelCountOfTarget =
    static_cast<int32_t>(sizeof kRollCpuLevelsOfTarget / sizeof kRollCpuLevelsOfTarget[0]);

bool RollCpuOffers(RollCpuLevel level) {
    // The ladder climbs to the offered level; the levels above it are not
    // offered.
    for (int32_t i = 0; i < kRollCpuLevelCountOfTarget; ++i) {
        if (kRollCpuLevelsOfTarget[i] == level) return true;
        if (kRollCpuLevelsOfTarget[i] == RollCpuLevelOffered()) return false;
    }
    return false;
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
