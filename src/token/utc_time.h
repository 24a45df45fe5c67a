#pragma once

#include "cryptoki.h"

constexpr unsigned UTC_TIME_SIZE = 16;

// format_utc_time writes the current UTC time as the 16 characters
// YYYYMMDDhhmmss00 to out, with no terminating zero; nothing is written
// beyond out[15]. If the clock cannot be read or broken down, it writes
// "0000000000000000".
void format_utc_time(CK_CHAR out[UTC_TIME_SIZE]);
