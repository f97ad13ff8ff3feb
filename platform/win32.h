// The few Win32 names the module uses. On Windows they come from the
// system headers; on a native build this header declares stand-ins with the
// same names and meanings, implemented in platform/.
#pragma once

#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#else

#include <stdint.h>

typedef int BOOL;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef void* LPVOID;
typedef char* LPSTR;
// A native module handle is the load address of the module's image, as an
// HINSTANCE is on Windows.
typedef void* HINSTANCE;

#define WINAPI
#define TRUE 1
#define FALSE 0

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#ifdef __cplusplus
extern "C" {
#endif

// Loads string-table entry `id` of `instance` into `buffer`, converted to
// the code set of the calling thread's LC_CTYPE locale (the counterpart of
// the ANSI code page), truncated to `capacity` - 1 bytes without splitting a
// character and terminated by a zero byte. A character that the code set
// cannot hold becomes "?". Returns the number of bytes stored before the
// terminator; 0 when the module has no such string.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int capacity);

// The handle that identifies the module this code is linked into.
HINSTANCE RollNativeModuleHandle(void);

// The module's DLL entry, which the loader calls by this name on load and
// unload, as Windows' loader calls a DLL's entry point.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

#ifdef __cplusplus
}
#endif

#endif
