// C_WaitForSlotEvent: the slot never has an event. With CKF_DONT_BLOCK the
// call says so at once, in every state of the module; without it the call
// sleeps for good.
#include "support/fixtures.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr CK_SLOT_ID Unwritten = 0x5A5A;

void expect_no_event(CK_FUNCTION_LIST_PTR p11) {
    CK_SLOT_ID slot = Unwritten;
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK | 0xF0, &slot, &slot));
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(~0UL, nullptr, nullptr));
    EXPECT_EQ(slot, Unwritten);
}

using SlotEventBeforeInitialiseTest = LoadedTest;

TEST_F(SlotEventBeforeInitialiseTest, DontBlockAnswersNoEventBeforeInitialise) { expect_no_event(p11); }

using SlotEventInSessionTest = SessionTest;

TEST_F(SlotEventInSessionTest, DontBlockAnswersNoEventWithASessionOpen) { expect_no_event(p11); }

using SlotEventTest = InitializedTest;

TEST_F(SlotEventTest, DontBlockAnswersNoEventAfterFinalise) {
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    expect_no_event(p11);
}

#if defined(_WIN32)

DWORD WINAPI wait_for_event(LPVOID list) {
    CK_SLOT_ID slot = Unwritten;
    (void)static_cast<CK_FUNCTION_LIST_PTR>(list)->C_WaitForSlotEvent(0, &slot, nullptr);
    return 3;
}

VOID CALLBACK wake_up(ULONG_PTR) {}

long filetime_micros(const FILETIME& time) {
    return static_cast<long>(((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10);
}

// Runs the blocking call in a thread for a while, queues an asynchronous
// procedure call to it, and returns its CPU time in microseconds, or -1 if the
// call returned. The thread stays asleep in the module until the process ends.
long blocked_cpu_micros(CK_FUNCTION_LIST_PTR p11) {
    HANDLE thread = CreateThread(nullptr, 0, wait_for_event, p11, 0, nullptr);
    if (thread == nullptr) return -2;
    Sleep(200);
    QueueUserAPC(wake_up, thread, 0);
    const DWORD waited = WaitForSingleObject(thread, 300);
    FILETIME created, exited, kernel, user;
    const bool timed = GetThreadTimes(thread, &created, &exited, &kernel, &user) != 0;
    CloseHandle(thread);
    if (waited != WAIT_TIMEOUT) return -1;
    if (!timed) return -2;
    return filetime_micros(kernel) + filetime_micros(user);
}

#else

void on_signal(int) {}

// Runs the blocking call in a child process for a while, wakes it with a
// signal that has a handler, and returns its CPU time in microseconds, or -1
// if the call returned.
long blocked_cpu_micros(CK_FUNCTION_LIST_PTR p11) {
    const pid_t child = fork();
    if (child == 0) {
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigaction(SIGUSR1, &action, nullptr);
        CK_SLOT_ID slot = Unwritten;
        (void)p11->C_WaitForSlotEvent(0, &slot, nullptr);
        _exit(3);
    }
    if (child < 0) return -2;
    usleep(200 * 1000);
    kill(child, SIGUSR1);
    usleep(300 * 1000);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, WNOHANG, &usage) == child) return -1;
    kill(child, SIGKILL);
    if (wait4(child, &status, 0, &usage) != child) return -2;
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return -1;
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

#endif

TEST_F(SlotEventTest, WithoutDontBlockTheCallSleepsForGood) {
    const long cpu = blocked_cpu_micros(p11);
    ASSERT_GE(cpu, 0) << "the call returned or its process or thread could not be run";
    // Half a second of waiting; a loop that spins would use nearly all of it.
    EXPECT_LT(cpu, 150 * 1000L);
}

TEST_F(SlotEventBeforeInitialiseTest, WithoutDontBlockTheCallSleepsBeforeInitialiseToo) {
    EXPECT_GE(blocked_cpu_micros(p11), 0);
}

}  // namespace
