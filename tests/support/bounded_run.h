// Runs a scenario that may corrupt the heap or hang, for a bounded time: on
// POSIX in a child process (bounded_child.h), whose report comes back
// through a pipe. On Windows, which has no fork, and under qemu-user, whose
// forked children may not start threads reliably (docs/platforms.md), it
// runs in the test's own process, and CTest's timeout ends a hang.
#pragma once

#include <chrono>
#include <string>

#if defined(_WIN32) || defined(QUORBELLANE_UNDER_QEMU_USER)
#define QUORBELLANE_RUN_IN_PROCESS 1
#else
#include <unistd.h>

#include "support/bounded_child.h"
#endif

// What a scenario found: whether it passed, and what it has to say either way.
struct Outcome {
    bool passed;
    std::string report;
};

// What run_bounded saw: the scenario's own outcome, or a child that died
// (128 + the signal), hung (ChildHung) or exited otherwise (a sanitizer's
// report ends a child with a status of its own), with its status.
struct BoundedRun {
    int status;  // 0: passed, ScenarioFailed, otherwise how the child ended
    std::string report;
};

constexpr int ScenarioFailed = 3;

// ended_as says how the run ended, for a test's message.
inline std::string ended_as(const BoundedRun& run) {
    switch (run.status) {
        case 0: return "passed";
        case ScenarioFailed: return "failed";
#if !defined(QUORBELLANE_RUN_IN_PROCESS)
        case ChildHung: return "hung, and was killed";
#endif
        default:
            if (run.status > 128) return "was killed by signal " + std::to_string(run.status - 128);
            return "ended with status " + std::to_string(run.status);
    }
}

// run_bounded runs scenario, a callable that gives an Outcome. A child's
// report is cut at 16 KiB, which the pipe holds while the parent waits.
template <typename Scenario>
BoundedRun run_bounded(Scenario scenario, std::chrono::seconds bound) {
#if defined(QUORBELLANE_RUN_IN_PROCESS)
    (void)bound;
    const Outcome outcome = scenario();
    return {outcome.passed ? 0 : ScenarioFailed, outcome.report};
#else
    int fds[2];
    if (pipe(fds) != 0) return {-1, "no pipe"};
    const int status = run_bounded_child(
        [&] {
            close(fds[0]);
            const Outcome outcome = scenario();
            const std::string report = outcome.report.substr(0, 16384);
            for (size_t done = 0; done < report.size();) {
                const ssize_t written = write(fds[1], report.data() + done, report.size() - done);
                if (written <= 0) break;
                done += static_cast<size_t>(written);
            }
            return outcome.passed ? 0 : ScenarioFailed;
        },
        bound);
    close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    return {status, report};
#endif
}
