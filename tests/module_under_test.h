// The built module, loaded the way a host loads a plug-in.
#pragma once

#include "plugin/api.h"

struct LoadedModule {
    void* handle;
    VxApplyEffectFn apply;
    VxGetEffInfoFn getEffInfo;
};

// Loads the module once per test process; fails the test if it cannot.
const LoadedModule& ModuleUnderTest();

// Where the module was loaded from.
const char* ModuleUnderTestPath();
