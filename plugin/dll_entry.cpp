#include "plugin/dll_entry.h"

namespace {
// Written once on process attach, before any export can run; read-only after.
HINSTANCE g_moduleInstance = nullptr;
}  // namespace

HINSTANCE RollModuleInstance() { return g_moduleInstance; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_moduleInstance = instance;
    return TRUE;
}
