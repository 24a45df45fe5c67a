// What the tests of the bridge's harness share: a scratch directory for
// logs, setting the harness's variables, initialising with standard error
// captured, and reading the log back line by line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/json_line.h"

// The harness's variables, each unset unless given.
struct Harness {
    const char* log = nullptr;
    const char* faults = nullptr;
    const char* times = nullptr;
    const char* settings = nullptr;
};

inline void set_or_unset(const char* name, const char* value) {
    if (value == nullptr) {
        unset_env(name);
    } else {
        set_env(name, value);
    }
}

inline void use_harness(const Harness& harness) {
    set_or_unset("QUORBELLANE_BRIDGE_LOG", harness.log);
    set_or_unset("QUORBELLANE_BRIDGE_FAULTS", harness.faults);
    set_or_unset("QUORBELLANE_BRIDGE_LOG_TIMES", harness.times);
    set_or_unset("QUORBELLANE_BRIDGE", harness.settings);
}

// HarnessTest loads the bridge and gives each test a directory of its own.
class HarnessTest : public LoadedTest {
protected:
    void SetUp() override {
        LoadedTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        }
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        directory = std::filesystem::temp_directory_path() / ("quorbellane-" + name + "-" + std::to_string(stamp));
        std::filesystem::create_directories(directory);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // A path in the test's directory.
    std::string path(const std::string& name) const { return (directory / name).string(); }

    // initialize sets the harness's variables and calls C_Initialize, with
    // what it writes to standard error in `errors` when given.
    CK_RV initialize(const Harness& harness, std::string* errors = nullptr, CK_VOID_PTR args = nullptr) {
        use_harness(harness);
        if (errors == nullptr) return p11->C_Initialize(args);
        ::testing::internal::CaptureStderr();
        const CK_RV rv = p11->C_Initialize(args);
        *errors = ::testing::internal::GetCapturedStderr();
        return rv;
    }

    CK_SESSION_HANDLE open() {
        CK_SESSION_HANDLE handle = 0;
        EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &handle));
        return handle;
    }

    // The lines of a log, each parsed; a line that is not one JSON object
    // fails the test.
    std::vector<JsonLine> parsed(const std::string& file) {
        bool complete = false;
        std::vector<JsonLine> lines;
        for (const std::string& line : read_log_lines(file, &complete)) {
            JsonLine parsedLine;
            std::string error;
            EXPECT_TRUE(parse_json_line(line, parsedLine, error)) << error;
            lines.push_back(parsedLine);
        }
        EXPECT_TRUE(complete) << file << " does not end with a whole line";
        return lines;
    }

    std::filesystem::path directory;
};
