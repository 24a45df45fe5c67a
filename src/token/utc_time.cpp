#include "token/utc_time.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>


// The breakdown is done here rather than by gmtime_r: the C library's
// breakdown reads TZ and /etc/localtime and allocates memory on its first
// call, and the time stamp is on the path of calls that must do neither.
// The tests hold this breakdown against gmtime's.

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t DAYS_PER_400_YEARS = 146097;
// Days from 0000-03-01 to 1970-01-01: the count below starts its years in
// March, so that the leap day ends a year instead of falling inside one.
constexpr int64_t EPOCH_FROM_MARCH_ZERO = 719468;

struct UtcFields {
    int64_t year;
    int month, day, hour, minute, second;
};

int64_t floor_div(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// The date of a day count from 1970-01-01 on the proleptic Gregorian calendar,
// which repeats itself every 400 years.
UtcFields break_down(int64_t seconds) {
    const int64_t days = floor_div(seconds, SECONDS_PER_DAY);
    const auto secondOfDay = static_cast<int>(seconds - days * SECONDS_PER_DAY);
    const int64_t fromMarchZero = days + EPOCH_FROM_MARCH_ZERO;
    const int64_t era = floor_div(fromMarchZero, DAYS_PER_400_YEARS);
    const int64_t dayOfEra = fromMarchZero - era * DAYS_PER_400_YEARS;  // 0 to 146096
    // Years of 365 days, less the leap days that the era has had before.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);  // 0 = 1 March
    // Months from March have 31, 30, 31, 30, 31 days in a repeating run of 153.
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    UtcFields fields{};
    fields.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    fields.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    fields.year = yearOfEra + era * 400 + (fields.month <= 2 ? 1 : 0);
    fields.hour = secondOfDay / 3600;
    fields.minute = secondOfDay / 60 % 60;
    fields.second = secondOfDay % 60;
    return fields;
}

void put_digits(CK_CHAR* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<CK_CHAR>('0' + value % 10);
}

// The digits of the last second formatted, shared by every thread: a
// sequence count, even while the fields are whole, and the fields, each an
// atomic word, so that threads that format the time at once share them
// without a lock and without a per-thread block of state. A thread that
// finds the count odd, or loses the race to write, formats for itself.
struct UtcCache {
    std::atomic<uint32_t> sequence;  // odd while a thread writes; 0: never written
    std::atomic<int64_t> second;
    std::atomic<uint64_t> digits[2];
};

constinit UtcCache utcCache = {};

bool cached_digits(std::time_t now, CK_CHAR out[UTC_TIME_SIZE]) {
    const uint32_t before = utcCache.sequence.load(std::memory_order_acquire);
    if (before == 0 || (before & 1) != 0) return false;
    // Acquire loads, so that a field a writer has stored since the count
    // was read makes the count read again show that writer.
    const int64_t second = utcCache.second.load(std::memory_order_acquire);
    const uint64_t words[2] = {utcCache.digits[0].load(std::memory_order_acquire),
                               utcCache.digits[1].load(std::memory_order_acquire)};
    if (utcCache.sequence.load(std::memory_order_relaxed) != before || second != static_cast<int64_t>(now)) {
        return false;
    }
    std::memcpy(out, words, UTC_TIME_SIZE);
    return true;
}

void keep_digits(std::time_t now, const CK_CHAR digits[UTC_TIME_SIZE]) {
    uint32_t sequence = utcCache.sequence.load(std::memory_order_relaxed);
    if ((sequence & 1) != 0 ||
        !utcCache.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire)) {
        return;
    }
    uint64_t words[2];
    std::memcpy(words, digits, UTC_TIME_SIZE);
    utcCache.second.store(static_cast<int64_t>(now), std::memory_order_release);
    utcCache.digits[0].store(words[0], std::memory_order_release);
    utcCache.digits[1].store(words[1], std::memory_order_release);
    utcCache.sequence.store(sequence + 2, std::memory_order_release);
}

}  // namespace

void format_utc_time_uncached(std::time_t now, CK_CHAR out[UTC_TIME_SIZE]) {
    const int64_t seconds = static_cast<int64_t>(now);
    // The largest year that a 64-bit count of seconds can reach is far inside
    // int64_t, so the breakdown itself cannot overflow.
    const UtcFields utc = break_down(seconds);
    if (now == static_cast<std::time_t>(-1) || utc.year - 1900 > INT_MAX || utc.year - 1900 < INT_MIN) {
        std::memset(out, '0', UTC_TIME_SIZE);
        return;
    }
    if (utc.year >= 0 && utc.year <= 9999) {
        put_digits(out, static_cast<int>(utc.year), 4);
        put_digits(out + 4, utc.month, 2);
        put_digits(out + 6, utc.day, 2);
        put_digits(out + 8, utc.hour, 2);
        put_digits(out + 10, utc.minute, 2);
        put_digits(out + 12, utc.second, 2);
        out[14] = '0';
        out[15] = '0';
        return;
    }
    // Room for any value the fields may hold; the two zero digits replace
    // the characters from position 14 on, the formatter's terminating zero
    // too. The year is written in 64 bits: near the end of the int range of
    // the broken-down year, adding 1900 would overflow an int.
    char digits[80];
    std::snprintf(digits, sizeof digits, "%04lld%02d%02d%02d%02d%02d", static_cast<long long>(utc.year), utc.month,
                  utc.day, utc.hour, utc.minute, utc.second);
    digits[14] = '0';
    digits[15] = '0';
    std::memcpy(out, digits, UTC_TIME_SIZE);
}

void format_utc_time_at(std::time_t now, CK_CHAR out[UTC_TIME_SIZE]) {
    if (cached_digits(now, out)) return;
    format_utc_time_uncached(now, out);
    keep_digits(now, out);
}

std::time_t utc_cached_second() {
    const uint32_t sequence = utcCache.sequence.load(std::memory_order_acquire);
    if (sequence == 0 || (sequence & 1) != 0) return static_cast<std::time_t>(-1);
    return static_cast<std::time_t>(utcCache.second.load(std::memory_order_relaxed));
}

void format_utc_time(CK_CHAR out[UTC_TIME_SIZE]) { format_utc_time_at(std::time(nullptr), out); }
