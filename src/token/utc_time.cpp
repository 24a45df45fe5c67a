#include "token/utc_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool utc_breakdown(std::time_t now, std::tm& out) {
#if defined(_WIN32)
    return gmtime_s(&out, &now) == 0;
#else
    return gmtime_r(&now, &out) != nullptr;
#endif
}

}  // namespace

void format_utc_time(CK_CHAR out[UTC_TIME_SIZE]) {
    std::tm utc{};
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1) || !utc_breakdown(now, utc)) {
        std::memset(out, '0', UTC_TIME_SIZE);
        return;
    }
    // Room for any int the fields may hold; a valid time gives 14 digits and
    // the formatter's terminating zero, which the two zero digits replace.
    char digits[80];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    digits[14] = '0';
    digits[15] = '0';
    std::memcpy(out, digits, UTC_TIME_SIZE);
}
