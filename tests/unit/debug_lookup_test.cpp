// The DEBUG lookup gives exactly getenv's answer, for names that come close
// to DEBUG, in environments of every length (the scan takes several entries a
// turn), and it reads nothing past an entry's terminating zero or past the
// array's terminating null: entries and arrays that end at the end of a page
// before an inaccessible one would fault.
#include "state/debug_lookup.h"

#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Points environ at `entries` for as long as it lives.
class Environment {
public:
    explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)), saved_(environ) {
        for (std::string& entry : entries_) pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
        environ = pointers_.data();
    }
    ~Environment() { environ = saved_; }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
    char** saved_;
};

bool getenv_answer() { return std::getenv("DEBUG") != nullptr; }

struct Case {
    const char* label;
    std::vector<std::string> entries;
    bool debug;
};

const Case Cases[] = {
    {"Empty", {}, false},
    {"DebugEmpty", {"DEBUG="}, true},
    {"DebugOne", {"DEBUG=1"}, true},
    {"DebugZero", {"DEBUG=0"}, true},
    {"DebugEquals", {"DEBUG=="}, true},
    {"DebugWithoutEquals", {"DEBUG"}, false},
    {"Debu", {"DEBU"}, false},
    {"DebuValue", {"DEBU=1"}, false},
    {"Debugger", {"DEBUGGER=1"}, false},
    {"Debuginfod", {"DEBUGINFOD_URLS=https://debuginfod.debian.net"}, false},
    {"PrefixedDebug", {"xDEBUG=1"}, false},
    {"LowerCase", {"debug=1"}, false},
    {"BlankBeforeEquals", {"DEBUG =1"}, false},
    {"D", {"D"}, false},
    {"EmptyEntry", {""}, false},
    {"NearMissesOnly", {"DEBU", "DEBUGGER=1", "DEBUGINFOD_URLS=x", "xDEBUG=1", "DEBUG", "D", "", "DISPLAY=:0"}, false},
    {"DebugAfterNearMisses", {"DEBU", "DEBUGGER=1", "DEBUGINFOD_URLS=x", "xDEBUG=1", "DEBUG", "DEBUG="}, true},
    {"DebugValueLooksLikeAName", {"OTHER=DEBUG=1"}, false},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label << " {";
    for (const std::string& entry : c.entries) *os << " \"" << entry << "\"";
    *os << " }";
}

class DebugLookupCase : public ::testing::TestWithParam<Case> {};

TEST_P(DebugLookupCase, AnswersAsGetenv) {
    const Environment environment(GetParam().entries);
    EXPECT_EQ(getenv_answer(), GetParam().debug);
    EXPECT_EQ(debug_requested(), GetParam().debug);
}

INSTANTIATE_TEST_SUITE_P(Names, DebugLookupCase, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.label); });

// DEBUG at every place among 0 to 19 other entries, and absent, so that every
// place of a turn of the scan holds it once and the array ends at each.
TEST(DebugLookup, FindsDebugAtEveryPlace) {
    for (size_t others = 0; others < 20; ++others) {
        std::vector<std::string> entries;
        for (size_t i = 0; i < others; ++i) entries.push_back("NAME" + std::to_string(i) + "=value");
        {
            const Environment environment(entries);
            EXPECT_FALSE(debug_requested()) << others << " entries";
        }
        for (size_t place = 0; place <= others; ++place) {
            std::vector<std::string> with = entries;
            with.insert(with.begin() + static_cast<std::ptrdiff_t>(place), "DEBUG=1");
            const Environment environment(with);
            EXPECT_TRUE(debug_requested()) << "DEBUG at " << place << " of " << with.size();
        }
    }
}

TEST(DebugLookup, FollowsSetenvUnsetenvAndClearenv) {
    char** saved = environ;
    ASSERT_EQ(clearenv(), 0);
    EXPECT_EQ(environ, nullptr);
    EXPECT_FALSE(debug_requested());
    ASSERT_EQ(setenv("DEBUG", "", 1), 0);
    EXPECT_TRUE(debug_requested());
    ASSERT_EQ(setenv("DEBUGGER", "1", 1), 0);
    ASSERT_EQ(unsetenv("DEBUG"), 0);
    EXPECT_FALSE(debug_requested());
    ASSERT_EQ(putenv(const_cast<char*>("DEBUG=1")), 0);
    EXPECT_TRUE(debug_requested());
    environ = saved;
}

// Two pages, the second inaccessible: whatever is placed to end with the end
// of the first page faults if anything past it is read.
class PageEnd : public ::testing::Test {
protected:
    void SetUp() override {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* pages = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(pages, MAP_FAILED);
        base_ = static_cast<char*>(pages);
        ASSERT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
        saved_ = environ;
    }
    void TearDown() override {
        environ = saved_;
        munmap(base_, 2 * page_);
    }

    // Copies `text` with its terminating zero so that the zero is the last
    // byte of the first page.
    char* at_page_end(const std::string& text) {
        char* place = base_ + page_ - (text.size() + 1);
        std::memcpy(place, text.c_str(), text.size() + 1);
        return place;
    }

    size_t page_ = 0;
    char* base_ = nullptr;
    char** saved_ = nullptr;
};

// Entries of 1 to 7 bytes with their zero: every prefix of "DEBUG=" and the
// empty entry, and the shortest entry that names DEBUG. (The C library's
// getenv reads the first two bytes of every entry, so it is asked only where
// there are two.)
TEST_F(PageEnd, ReadsNothingPastAShortEntry) {
    const std::string texts[] = {"", "D", "DE", "DEB", "DEBU", "DEBUG", "DEBUG=", "X", "DX", "DEBX"};
    for (const std::string& text : texts) {
        char* entries[] = {at_page_end(text), nullptr};
        environ = entries;
        EXPECT_EQ(debug_requested(), text == "DEBUG=") << '"' << text << '"';
        if (!text.empty()) {
            EXPECT_EQ(debug_requested(), getenv_answer()) << '"' << text << '"';
        }
    }
}

// Arrays of 0 to 19 entries whose terminating null is the last word of the
// first page.
TEST_F(PageEnd, ReadsNothingPastTheArraysEnd) {
    char name[] = "NAME=value";
    char debug[] = "DEBUG=1";
    for (size_t count = 0; count < 20; ++count) {
        char** array = reinterpret_cast<char**>(base_ + page_) - (count + 1);
        for (size_t i = 0; i < count; ++i) array[i] = name;
        array[count] = nullptr;
        environ = array;
        EXPECT_FALSE(debug_requested()) << count << " entries";
        if (count > 0) {
            array[count - 1] = debug;
            EXPECT_TRUE(debug_requested()) << count << " entries, DEBUG last";
        }
    }
}

// Random environments of names built from the letters of DEBUG and its
// neighbours, so that most entries come close to it.
TEST(DebugLookup, AnswersAsGetenvOverRandomEnvironments) {
    std::mt19937 random(20261225);
    const std::string pieces[] = {"D", "E", "B", "U", "G", "=", "DEBUG", "DEBU", "DEBUG=", "x", "d", "_", ""};
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1), count(0, 40), length(0, 4);
    size_t found = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> entries(count(random));
        for (std::string& entry : entries)
            for (size_t n = length(random); n > 0; --n) entry += pieces[piece(random)];
        const Environment environment(entries);
        const bool expected = getenv_answer();
        found += expected;
        ASSERT_EQ(debug_requested(), expected) << "round " << round;
    }
    // Both answers must have come up often.
    EXPECT_GT(found, 1000u);
    EXPECT_LT(found, 19000u);
}

}  // namespace
#endif
