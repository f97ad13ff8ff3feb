// The renderer's kept answer to "which level": 0 until asked, then a
// RollCpuLevel. Read and written with relaxed atomics; two threads asking at
// once store the same answer. Written by cpu_features.cpp, and by
// cpu_level_limit.cpp in test programs.
#pragma once

extern int g_rollCpuLevel;
