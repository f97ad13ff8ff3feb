// Native stand-in for the Windows loader's DLL entry notifications: loading
// the shared library calls the module's DLL entry with DLL_PROCESS_ATTACH and
// this module's handle, unloading it calls the entry with DLL_PROCESS_DETACH.
#include "platform/win32.h"

__attribute__((constructor)) static void RollNativeAttach() {
    DllMain(RollNativeModuleHandle(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) static void RollNativeDetach() {
    DllMain(RollNativeModuleHandle(), DLL_PROCESS_DETACH, nullptr);
}
