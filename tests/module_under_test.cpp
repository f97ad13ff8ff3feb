#include "module_under_test.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef ROLL_MODULE_PATH
#error "ROLL_MODULE_PATH names the module under test"
#endif

const char* ModuleUnderTestPath() { return ROLL_MODULE_PATH; }

namespace {

LoadedModule Load() {
    LoadedModule m{};
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(ROLL_MODULE_PATH);
    m.handle = h;
    if (h) {
        m.apply = reinterpret_cast<VxApplyEffectFn>(reinterpret_cast<void*>(GetProcAddress(h, "vxDLLApplyEffect")));
        m.getEffInfo = reinterpret_cast<VxGetEffInfoFn>(reinterpret_cast<void*>(GetProcAddress(h, "vxDLLGetEffInfo")));
    }
#else
    m.handle = dlopen(ROLL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (m.handle) {
        m.apply = reinterpret_cast<VxApplyEffectFn>(dlsym(m.handle, "vxDLLApplyEffect"));
        m.getEffInfo = reinterpret_cast<VxGetEffInfoFn>(dlsym(m.handle, "vxDLLGetEffInfo"));
    }
#endif
    return m;
}

}  // namespace

const LoadedModule& ModuleUnderTest() {
    static const LoadedModule module = Load();
    if (!module.handle || !module.apply || !module.getEffInfo) {
        ADD_FAILURE() << "cannot load the module and its two exports from " << ROLL_MODULE_PATH;
        abort();
    }
    return module;
}
