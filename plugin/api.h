// The module's two exports, as hosts see them.
#pragma once

#include <stdint.h>

#include "plugin/records.h"

// The platform's default C calling convention, used by both exports.
#if defined(_WIN32)
#define ROLL_CALL __cdecl
#else
#define ROLL_CALL
#endif

// Names exported from the module. Windows builds name them in the module
// definition file (with their ordinals), so the attribute is only needed for
// the native visibility rules.
#if defined(_WIN32)
#define ROLL_EXPORT
#else
#define ROLL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Renders one frame of the transition into the region of frame->outputPixels.
// Returns 1.
ROLL_EXPORT int32_t ROLL_CALL vxDLLApplyEffect(int32_t enable, const EffFrame* frame);

// Fills the effect's texts and numbers into *info. Returns 1.
ROLL_EXPORT int32_t ROLL_CALL vxDLLGetEffInfo(EffInfo* info);

typedef int32_t(ROLL_CALL* VxApplyEffectFn)(int32_t enable, const EffFrame* frame);
typedef int32_t(ROLL_CALL* VxGetEffInfoFn)(EffInfo* info);

#ifdef __cplusplus
}
#endif
