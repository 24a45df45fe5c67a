// The 14 digits YYYYMMDDhhmmss of a moment in UTC, as the token writes its
// time stamps, for tests that compare them with the clock.
#pragma once

#include <ctime>
#include <string>

inline std::string utc_digits(std::time_t when) {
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
