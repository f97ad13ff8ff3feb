#include <dlfcn.h>

#include "platform/win32.h"

extern "C" HINSTANCE RollNativeModuleHandle(void) {
    // The base address of the image that holds this function: unique per
    // loaded module, as an HINSTANCE is.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&RollNativeModuleHandle), &info) == 0) return nullptr;
    return info.dli_fbase;
}
