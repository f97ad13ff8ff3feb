// What the CPU offers beyond SSE2, the baseline both builds are made for.
#pragma once

#include <stdint.h>

// The instruction-set levels the renderer has code for. Every level paints
// the same bytes.
enum RollCpuLevel : int32_t {
    kRollCpuSse2 = 1,   // the baseline: back-face pixels gathered as word pairs
    kRollCpuSsse3 = 2,  // back-face pixels gathered by byte shuffle (pshufb)
};

// The highest level this CPU offers.
RollCpuLevel RollCpuLevelOffered();

// The level the renderer paints with: the CPU's own, asked once per process
// (a test program may have lowered it, see cpu_level_limit.h). Safe to call
// from any thread.
RollCpuLevel RollCpuLevelInUse();
