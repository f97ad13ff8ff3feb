// The roll as an MLT transition service.
#pragma once

extern "C" {
#include <framework/mlt.h>
}

// The service's name, as MLT registers it and projects name it.
inline constexpr const char* kRollServiceName = "roll";

// MLT's constructor for the `roll` transition.
mlt_transition RollTransitionInit(mlt_profile profile, mlt_service_type type, const char* id, const void* arg);
