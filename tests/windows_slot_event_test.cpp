// C_WaitForSlotEvent without CKF_DONT_BLOCK on Windows: the calling thread
// sleeps for good without using the processor, and an asynchronous procedure
// call queued to it does not bring it back.
#if defined(_WIN32)

#include <windows.h>

#include "support/fixtures.h"

namespace {

DWORD WINAPI wait_for_event(LPVOID list) {
    CK_SLOT_ID slot = 0x5A5A;
    (void)static_cast<CK_FUNCTION_LIST_PTR>(list)->C_WaitForSlotEvent(0, &slot, nullptr);
    return 3;
}

VOID CALLBACK wake_up(ULONG_PTR) {}

// Runs the blocking call in a thread for half a second, with a wake-up call
// queued to it halfway, and returns the thread's processor time in
// microseconds, or -1 if the call returned.
long blocked_cpu_micros(CK_FUNCTION_LIST_PTR p11) {
    HANDLE thread = CreateThread(nullptr, 0, wait_for_event, p11, 0, nullptr);
    if (thread == nullptr) return -2;
    Sleep(200);
    QueueUserAPC(wake_up, thread, 0);
    const DWORD waited = WaitForSingleObject(thread, 300);
    FILETIME created, exited, kernel, user;
    const bool timed = GetThreadTimes(thread, &created, &exited, &kernel, &user) != 0;
    // The thread stays asleep in the module until the process ends.
    CloseHandle(thread);
    if (waited != WAIT_TIMEOUT) return -1;
    if (!timed) return -2;
    auto micros = [](const FILETIME& time) {
        return static_cast<long>(((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10);
    };
    return micros(kernel) + micros(user);
}

TEST_F(InitializedTest, WithoutDontBlockTheCallSleepsForGood) {
    const long cpu = blocked_cpu_micros(p11);
    ASSERT_GE(cpu, 0) << "the call returned or the thread could not be run";
    // Half a second of waiting; a loop that spins would use nearly all of it.
    EXPECT_LT(cpu, 150 * 1000L);
}

TEST_F(LoadedTest, WithoutDontBlockTheCallSleepsBeforeInitialiseToo) {
    EXPECT_GE(blocked_cpu_micros(p11), 0);
}

}  // namespace

#endif
