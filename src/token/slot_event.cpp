#include "token/slot_event.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The slot has no removable token, so no event will ever come.
[[noreturn]] void sleep_forever() {
    // A wake-up (a signal handler on POSIX, an APC on Windows) only sends the
    // caller back to sleep.
    for (;;) {
#if defined(_WIN32)
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

}  // namespace

CK_RV wait_for_slot_event(CK_FLAGS flags) {
    if ((flags & CKF_DONT_BLOCK) != 0) return CKR_NO_EVENT;
    sleep_forever();
}
