// What the trace asks of the system, as strace sees it while all 68 calls
// run: nothing at all without DEBUG, the environment lookup being the whole
// cost; with DEBUG, one write of its line per call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/own_code.h"

extern char** environ;

namespace {

struct SystemCalls {
    std::string error;                    // why strace could not tell, "" when it could
    std::map<std::string, int> calls;     // name to count, between the probe's markers
    int linesWritten = 0;                 // writes to standard output among them
};

std::string describe(const SystemCalls& seen) {
    if (!seen.error.empty()) return seen.error;
    std::string list;
    for (const auto& [name, count] : seen.calls) list += " " + name + " x" + std::to_string(count);
    return list.empty() ? "none" : list;
}

// system_call reads a line of strace's output: the process ID that -f puts
// first, then "name(first, ...". Signals and exits ("--- SIGPIPE", "+++")
// are no system calls.
bool system_call(const std::string& line, std::string& name, std::string& firstArgument) {
    const size_t at = line.find_first_not_of("0123456789 ");
    const size_t open = line.find('(', at);
    if (at == std::string::npos || open == std::string::npos) return false;
    name = line.substr(at, open - at);
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") != std::string::npos)
        return false;
    firstArgument = line.substr(open + 1, line.find_first_of(",)", open) - open - 1);
    return true;
}

// Runs the probe on library under strace, with DEBUG set or not and the
// probe's standard output on /dev/null.
SystemCalls traced_calls(const TestLibrary& library, bool debug) {
    SystemCalls seen;
    if (access(QUORBELLANE_STRACE, X_OK) != 0) {
        seen.error = QUORBELLANE_STRACE " is missing: tools/install-deps.sh build installs strace";
        return seen;
    }
    const std::string log = testing::TempDir() + "trace_system_calls." + std::to_string(getpid());
    std::vector<std::string> arguments = {QUORBELLANE_STRACE, "-f", "-qq", "-o", log, QUORBELLANE_TRACE_PROBE,
                                          library.path};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "DEBUG=", 6) != 0 && std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
            environment.emplace_back(*entry);
    if (debug) environment.emplace_back("DEBUG=1");
    // In the sanitizer build: LeakSanitizer cannot work under ptrace, and the
    // probe is there for its system calls.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asanOptions != nullptr ? asanOptions : "") +
                          (asanOptions != nullptr && *asanOptions != '\0' ? ":" : "") + "detect_leaks=0");
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (std::string& text : strings) list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        seen.error = "the probe under strace failed (status " + std::to_string(status) + ")";
        std::remove(log.c_str());
        return seen;
    }
    std::ifstream in(log);
    bool inside = false, ended = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("trace probe: begin") != std::string::npos) {
            inside = true;
            continue;
        }
        if (line.find("trace probe: end") != std::string::npos) {
            ended = inside;
            break;
        }
        std::string name, firstArgument;
        if (inside && system_call(line, name, firstArgument)) {
            ++seen.calls[name];
            if (name == "write" && firstArgument == "1") ++seen.linesWritten;
        }
    }
    std::remove(log.c_str());
    if (!ended) seen.error = "strace's output holds no markers";
    return seen;
}

class TraceSystemCalls : public ::testing::TestWithParam<TestLibrary> {};

TEST_P(TraceSystemCalls, NoneWithoutDebug) {
    const SystemCalls seen = traced_calls(GetParam(), false);
    ASSERT_EQ(seen.error, "");
    EXPECT_TRUE(seen.calls.empty()) << describe(seen);
}

TEST_P(TraceSystemCalls, OneWriteOfItsLinePerCallWithDebug) {
    const SystemCalls seen = traced_calls(GetParam(), true);
    ASSERT_EQ(seen.error, "");
    EXPECT_EQ(seen.linesWritten, 68) << describe(seen);
}

INSTANTIATE_TEST_SUITE_P(Host, TraceSystemCalls, ::testing::Values(Module, Bridge),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
