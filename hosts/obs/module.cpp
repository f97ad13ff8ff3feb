// rollfx-obs: the module OBS Studio loads. It registers one transition.
#include <obs-module.h>

#include "hosts/obs/roll_transition.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("rollfx-obs", "en-US")

MODULE_EXPORT const char* obs_module_description(void) { return obs_module_text("Description"); }

bool obs_module_load(void) {
    obs_register_source(&RollTransitionInfo());
    return true;
}
