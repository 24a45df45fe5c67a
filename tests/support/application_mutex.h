// Mutex functions as an application hands them to C_Initialize, each mutex a
// std::mutex of its own, with a count of the calls of each function and
// failures on demand; and the two kinds of locking a host can ask for.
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
// call on the mutex would be a fault the sanitizers see.
void fail_mutex_function(MutexFunction function, CK_RV rv, int times = 1);

enum class Locking { os, application };

// initialize_args asks for OS locking, or gives the application's mutex
// functions without CKF_OS_LOCKING_OK.
CK_C_INITIALIZE_ARGS initialize_args(Locking locking);

std::string locking_label(Locking locking);
void PrintTo(Locking locking, std::ostream* os);
