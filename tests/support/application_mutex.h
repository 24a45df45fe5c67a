// Mutex functions as an application hands them to C_Initialize, each mutex a
// std::mutex of its own, with a count of the calls of each function,
// failures on demand and a watch for misuse; and the two kinds of locking a
// host can ask for.
#pragma once

#include <ostream>
#include <string>

#include "cryptoki.h"

enum class MutexFunction { create, destroy, lock, unlock };

struct MutexCalls {
    int create;
    int destroy;
    int lock;
    int unlock;
};

// application_mutex_args gives CK_C_INITIALIZE_ARGS with the four functions
// and the given flags.
CK_C_INITIALIZE_ARGS application_mutex_args(CK_FLAGS flags = 0);

// mutex_calls counts the calls of each function since the process started.
MutexCalls mutex_calls();

// fail_mutex_function makes the next `times` calls of one function answer
// rv (times < 0: every call from now on). A failing CreateMutex creates
// nothing and a failing LockMutex leaves the mutex unlocked; a failing
// UnlockMutex or DestroyMutex does its work all the same, so that a second
// call on the mutex is misuse.
void fail_mutex_function(MutexFunction function, CK_RV rv, int times = 1);

// Misuse of the functions: a lock, unlock or destroy of a mutex already
// destroyed, an unlock by a thread that does not hold the mutex, a lock by
// the thread that holds it, a destroy of a locked mutex, a null mutex. Each
// is counted and reported as a test failure of the process; the call does
// nothing and answers CKR_MUTEX_BAD (CKR_MUTEX_NOT_LOCKED for an unlock of a
// mutex the thread does not hold), and a destroy of a locked mutex still
// destroys it. A destroyed mutex is kept, so that a later call on it is seen
// instead of touching freed memory. mutex_misuses counts the misuse since the
// process started, and first_mutex_misuse describes the first (a child
// process reports them itself).
int mutex_misuses();
std::string first_mutex_misuse();

enum class Locking { os, application };

// initialize_args asks for OS locking, or gives the application's mutex
// functions without CKF_OS_LOCKING_OK.
CK_C_INITIALIZE_ARGS initialize_args(Locking locking);

std::string locking_label(Locking locking);
void PrintTo(Locking locking, std::ostream* os);
