/*
 * Finds the module's file, loads it with the platform's loader and looks up its two exports by
 * name; success needs both.
 */
#include "module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef ROLL_MODULE_FILE
#error "ROLL_MODULE_FILE names the module's file"
#endif

std::string BuiltModulePath() {
#if defined(_WIN32)
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, n);
    // Keeps the trailing separator; with none in the path, npos + 1 wraps to 0 and the whole
    // string is erased, leaving the bare file name.
    dir.erase(dir.find_last_of("\\/") + 1);
    return dir + ROLL_MODULE_FILE;
#else
    return ROLL_MODULE_DIR "/" ROLL_MODULE_FILE;
#endif
}

// The result is cleared first, so a failed load leaves null pointers in it.
bool LoadRollModule(const std::string& path, LoadedModule* m) {
    *m = LoadedModule{};
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) return false;
    m->handle = h;
    m->apply = reinterpret_cast<VxApplyEffectFn>(reinterpret_cast<void*>(GetProcAddress(h, "vxDLLApplyEffect")));
    m->getEffInfo = reinterpret_cast<VxGetEffInfoFn>(reinterpret_cast<void*>(GetProcAddress(h, "vxDLLGetEffInfo")));
#else
    m->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m->handle) return false;
    m->apply = reinterpret_cast<VxApplyEffectFn>(dlsym(m->handle, "vxDLLApplyEffect"));
    m->getEffInfo = reinterpret_cast<VxGetEffInfoFn>(dlsym(m->handle, "vxDLLGetEffInfo"));
#endif
    return m->apply && m->getEffInfo;
}
