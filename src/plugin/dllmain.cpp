// SPDX-License-Identifier: MIT
// Windows loader entry of velmo.dll. The plug-in keeps no per-thread state, so
// thread attach/detach notifications are switched off at process attach.
#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(module);
    return TRUE;
}

#endif
