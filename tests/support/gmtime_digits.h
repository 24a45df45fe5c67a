// The 14 digits YYYYMMDDhhmmss of a moment in UTC by the C library's gmtime,
// for tests that compare the token's time stamps with the clock.
#pragma once

#include <ctime>
#include <string>

inline std::string gmtime_digits(std::time_t when) {
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &when);
#else
    gmtime_r(&when, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    return text;
}
