#include "render/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

bool AskCpu() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0;
#else
    return false;
#endif
}

// 0 until asked, then 1 (no) or 2 (yes). Asking costs a trip out of a
// virtual machine, far more than a small call, so the answer is kept; two
// threads asking at once store the same answer.
int g_byteShuffle = 0;

}  // namespace

bool RollCpuHasByteShuffle() {
    int known = __atomic_load_n(&g_byteShuffle, __ATOMIC_RELAXED);
    if (known == 0) {
        known = AskCpu() ? 2 : 1;
        __atomic_store_n(&g_byteShuffle, known, __ATOMIC_RELAXED);
    }
    return known == 2;
}
