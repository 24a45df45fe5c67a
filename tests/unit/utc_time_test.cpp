// The time stamp's own UTC breakdown against the C library's gmtime, and
// its per-second memory across second, day and year boundaries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "token/utc_time.h"

namespace {

// The C library's UTC breakdown of `now`; false where it gives none.
bool library_breakdown(std::time_t now, std::tm& utc) {
#if defined(_WIN32)
    return gmtime_s(&utc, &now) == 0;
#else
    return gmtime_r(&now, &utc) != nullptr;
#endif
}

// Whether the C library's breakdown can check the stamp of `now`. The Windows
// C runtime breaks down only the years 1970 to 3000; the other moments are
// compared where gmtime covers them.
bool has_reference(std::time_t now) {
#if defined(_WIN32)
    std::tm utc{};
    return library_breakdown(now, utc);
#else
    (void)now;
    return true;
#endif
}

// The stamp as gmtime and "%04d%02d%02d%02d%02d%02d" give it, the year
// widened so that it cannot overflow.
std::string reference_stamp(std::time_t now) {
    std::tm utc{};
    if (!library_breakdown(now, utc)) return std::string(UTC_TIME_SIZE, '0');
    char digits[80];
    std::snprintf(digits, sizeof digits, "%04lld%02d%02d%02d%02d%02d", utc.tm_year + 1900LL, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    digits[14] = '0';
    digits[15] = '0';
    return std::string(digits, UTC_TIME_SIZE);
}

std::string stamp(std::time_t now) {
    CK_CHAR out[UTC_TIME_SIZE];
    format_utc_time_uncached(now, out);
    return std::string(reinterpret_cast<const char*>(out), UTC_TIME_SIZE);
}

std::string cached_stamp(std::time_t now) {
    CK_CHAR out[UTC_TIME_SIZE + 1];
    out[UTC_TIME_SIZE] = 0xEE;
    format_utc_time_at(now, out);
    EXPECT_EQ(0xEE, out[UTC_TIME_SIZE]) << "wrote beyond the 16 bytes";
    return std::string(reinterpret_cast<const char*>(out), UTC_TIME_SIZE);
}

constexpr int64_t Day = 86400;

TEST(UtcTime, BoundariesAgreeWithGmtime) {
    const int64_t moments[] = {
        0, 1, 59, 60, 3599, 3600, Day - 1, Day, 951782400 /* 2000-02-29 */, 951868799, 951868800,
        68169600 /* 1972-02-29 */, 4107542400 /* 2100-03-01 */, 4107456000 /* 2100-02-28 */,
        13574563200 /* 2400-02-29 */, 253402300799 /* 9999-12-31 23:59:59 */, 253402300800 /* year 10000 */,
        -2 /* 1969 */, -Day, -Day - 1, -2208988800 /* 1900-01-01 */, -2203891200 /* 1900-03-01 */,
        -62167219200 /* 0000-01-01 */, -62167219201 /* year -1 */, 2147483647, 2147483648, 4294967296,
        INT64_C(67767976233532799) /* the last second gmtime can give */,
        INT64_C(67767976233532800), INT64_MAX, INT64_MIN, INT64_C(-67768040609740801)};
    for (int64_t moment : moments) {
        const auto now = static_cast<std::time_t>(moment);
        if (!has_reference(now)) continue;
        EXPECT_EQ(reference_stamp(now), stamp(now)) << "at " << moment;
    }
}

TEST(UtcTime, RandomMomentsAgreeWithGmtime) {
    std::mt19937_64 random(20240229);
    // Years -9999 to 99999, and a band around today where it matters most.
    std::uniform_int_distribution<int64_t> wide(-377705116800, 3093527980800);
    std::uniform_int_distribution<int64_t> near(0, 4102444800);
    for (int i = 0; i < 200000; ++i) {
        const auto now = static_cast<std::time_t>(i % 2 ? wide(random) : near(random));
        if (!has_reference(now)) continue;
        ASSERT_EQ(reference_stamp(now), stamp(now)) << "at " << static_cast<int64_t>(now);
    }
}

TEST(UtcTime, UnreadableClockGivesZeros) { EXPECT_EQ(std::string(16, '0'), stamp(static_cast<std::time_t>(-1))); }

TEST(UtcTime, RememberedSecondFollowsEveryChange) {
    const int64_t sequence[] = {Day - 2, Day - 1, Day - 1, Day, Day, Day + 1, Day - 1, 946684799, 946684800,
                                946684800, -1, -1, 0, 0, 253402300799, 253402300800};
    for (int64_t moment : sequence) {
        const auto now = static_cast<std::time_t>(moment);
        // (time_t)-1 is what time() answers when it cannot read the clock.
        const std::string cached = cached_stamp(now);
        if (moment != -1 && !has_reference(now)) continue;
        const std::string expected = moment == -1 ? std::string(16, '0') : reference_stamp(now);
        EXPECT_EQ(expected, cached) << "at " << moment;
    }
}

// Threads that stamp different seconds at once share the kept digits: each
// must get its own second's, never another's or a mix of two.
TEST(UtcTime, ThreadsStampingAtOnceEachGetTheirOwnSecond) {
    constexpr int Threads = 8;
    constexpr int Rounds = 20000;
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            // Seconds that differ in many digits, one pair per thread.
            const std::time_t seconds[2] = {static_cast<std::time_t>(946684800 + t * 86399),
                                            static_cast<std::time_t>(1893456000 + t * 3601)};
            const std::string expected[2] = {stamp(seconds[0]), stamp(seconds[1])};
            ++ready;
            while (ready < Threads) {
            }
            for (int round = 0; round < Rounds; ++round) {
                CK_CHAR out[UTC_TIME_SIZE];
                format_utc_time_at(seconds[round & 1], out);
                if (std::string(reinterpret_cast<const char*>(out), UTC_TIME_SIZE) != expected[round & 1]) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(UtcTime, CurrentTimeIsTheCurrentSecond) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        CK_CHAR out[UTC_TIME_SIZE];
        format_utc_time(out);
        if (std::time(nullptr) != before) continue;  // crossed a second; try again
        EXPECT_EQ(reference_stamp(before), std::string(reinterpret_cast<const char*>(out), UTC_TIME_SIZE));
        return;
    }
}

}  // namespace
