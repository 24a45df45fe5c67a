#pragma once

#include <ctime>

#include "cryptoki.h"

constexpr unsigned UTC_TIME_SIZE = 16;

// format_utc_time writes the current UTC time as the 16 characters
// YYYYMMDDhhmmss00 to out, with no terminating zero; nothing is written
// beyond out[15]. If the clock cannot be read or broken down, it writes
// "0000000000000000".
void format_utc_time(CK_CHAR out[UTC_TIME_SIZE]);

// format_utc_time_at is format_utc_time for the calendar time `now`
// ((time_t)-1 standing for a clock that cannot be read). It keeps the
// digits of the last second it formatted, so that calls within one second
// only copy them; any other second, earlier or later, is broken down afresh.
// Threads may call it at once: the digits are kept without a lock, and a
// thread that would have to wait for another's formats on its own.
void format_utc_time_at(std::time_t now, CK_CHAR out[UTC_TIME_SIZE]);

// utc_cached_second is the second whose digits are kept, and (time_t)-1
// before the first time stamp. The module never calls it; the tests do, to
// see whether a call read the clock.
[[nodiscard]] std::time_t utc_cached_second();

// format_utc_time_uncached breaks `now` down in UTC, on the proleptic
// Gregorian calendar that gmtime uses, and writes the 16 characters without
// any cache. A year of more than four digits, or before year 0, is written
// as "%04d" writes it, cut to 14 characters and followed by "00"; a year
// whose count from 1900 does not fit an int, as in gmtime, and (time_t)-1
// give sixteen digit zeros.
void format_utc_time_uncached(std::time_t now, CK_CHAR out[UTC_TIME_SIZE]);
