// The "Roll" transition's source type, registered by the module.
#pragma once

#include <obs-module.h>

// Its identifier in OBS's scene collections.
#define ROLL_OBS_TRANSITION_ID "rollfx_roll"

// Filled in on first use; `obs_register_source` copies it.
const obs_source_info& RollTransitionInfo();
