#include "state/debug_lookup.h"

#include <cstddef>
#include <cstdlib>

#if !defined(_WIN32)
#include <unistd.h>

namespace {

// Entries a turn of the scan: one loop branch for eight entries.
constexpr size_t Turn = 8;

// Whether an entry whose first byte is 'D' goes on with "EBUG=". Each byte is
// read only after the one before it has proved not to be the terminating
// zero, so nothing past a short entry's end is read, however close to the
// end of its page it lies.
inline bool rest_names_debug(const char* entry) {
    return entry[1] == 'E' && entry[2] == 'B' && entry[3] == 'U' && entry[4] == 'G' && entry[5] == '=';
}

}  // namespace
#endif

// On Unix the environment is the C library's `environ`, which setenv, putenv
// and unsetenv keep current; an entry names DEBUG exactly when it begins with
// "DEBUG=", which is getenv's answer too. Almost no entry begins with 'D', so
// each entry costs one test of its pointer and one of its first byte, with
// the loop's own branch shared by a turn of entries; only an entry that
// begins with 'D' is read further. An entry's pointer is read only once the
// one before it has proved not to be the array's terminating null. Windows
// matches names without regard to case, so there getenv decides.
bool debug_requested() {
#if defined(_WIN32)
    return std::getenv("DEBUG") != nullptr;
#else
    char* const* entries = environ;
    if (entries == nullptr) return false;  // after clearenv
    for (;; entries += Turn) {
#pragma GCC unroll 8
        for (size_t k = 0; k < Turn; ++k) {
            const char* text = entries[k];
            if (text == nullptr) return false;
            if (text[0] == 'D' && rest_names_debug(text)) return true;
        }
    }
#endif
}
