// What the CPU offers beyond SSE2, the baseline both builds are made for.
#pragma once

// Whether SSSE3's byte shuffle (pshufb) can run. Asked of the CPU once per
// process; safe to call from any thread.
bool RollCpuHasByteShuffle();
