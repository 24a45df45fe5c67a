#include "frame/debug_lookup.h"

#include <cstdlib>

#if !defined(_WIN32)
#include <unistd.h>
#endif

// On Unix the environment is the C library's `environ`, which setenv, putenv
// and unsetenv keep current; scanning it for "DEBUG=" answers exactly as
// getenv does, but without measuring the name and comparing two bytes an
// entry. Windows matches names without regard to case, so there getenv
// decides.
bool debug_requested() {
#if defined(_WIN32)
    return std::getenv("DEBUG") != nullptr;
#else
    char** entry = environ;
    if (entry == nullptr) return false;  // after clearenv
    for (; *entry != nullptr; ++entry) {
        const char* text = *entry;
        // Each comparison stops at the first difference, so no byte after a
        // shorter entry's terminating zero is read.
        if (text[0] == 'D' && text[1] == 'E' && text[2] == 'B' && text[3] == 'U' && text[4] == 'G' &&
            text[5] == '=')
            return true;
    }
    return false;
#endif
}
