// Entry routine of quorbellane.dll. The loader's notifications (process and
// thread attach and detach) are answered with success and nothing else:
// the records take their load values from static initialisation.
#if defined(_WIN32)

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

#endif
