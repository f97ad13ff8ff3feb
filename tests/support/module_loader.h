// Loads the module the way a host loads a plug-in and resolves its exports.
#pragma once

#include <string>

#include "plugin/api.h"

struct LoadedModule {
    void* handle;
    VxApplyEffectFn apply;
    VxGetEffInfoFn getEffInfo;
};

// True when the module at `path` loaded and both exports resolved by name.
bool LoadRollModule(const std::string& path, LoadedModule* module);

// The path of the module the test programs were built with: beside the
// running program.
std::string BuiltModulePath();
