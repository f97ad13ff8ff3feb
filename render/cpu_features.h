// The instruction-set levels the renderer has code for, and which of them
// this CPU offers.
#pragma once

#include <stdint.h>

// Every level paints the same bytes; they differ only in how the back face's
// scattered pixels are gathered. Each target has its own ladder of levels,
// lowest first (kRollCpuLevelsOfTarget): the portable level on every target,
// then the ones its instruction set adds.
enum RollCpuLevel : int32_t {
    kRollCpuPortable = 1,  // plain C++: pixels gathered by groups, a byte at a time
    kRollCpuSse2 = 2,      // x86's baseline: pixels gathered as words, in vectors
    kRollCpuSsse3 = 3,     // x86: groups gathered by byte shuffle (pshufb)
    kRollCpuSimd128 = 4,   // WebAssembly SIMD: groups gathered by i8x16.swizzle
    kRollCpuNeon = 5,      // AArch64: groups gathered by table look-up (tbl)
};

// This target's levels, lowest first, and how many there are.
extern const RollCpuLevel kRollCpuLevelsOfTarget[];
extern const int32_t kRollCpuLevelCountOfTarget;

// The highest level this CPU offers.
RollCpuLevel RollCpuLevelOffered();

// Whether `level` is one of this target's and this CPU offers it.
bool RollCpuOffers(RollCpuLevel level);

// Whether the level gathers back-face pixels by shuffled groups
// (render/row_shuffle.h) rather than as words.
inline bool RollCpuGathersByShuffle(RollCpuLevel level) { return level != kRollCpuSse2; }

// The level the renderer paints with: the CPU's own, asked once per process
// (a test program may have lowered it, see cpu_level_limit.h). Safe to call
// from any thread.
RollCpuLevel RollCpuLevelInUse();
