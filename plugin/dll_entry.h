// The module's DLL entry and the one value it keeps: the module instance handle.
#pragma once

#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The handle stored on DLL_PROCESS_ATTACH; null before it.
HINSTANCE RollModuleInstance();
