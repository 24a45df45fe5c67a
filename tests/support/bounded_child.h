// Runs a scenario in a child process for a bounded time (POSIX): what the
// child does to its locks, signals and standard output stays there, and a
// child that hangs or dies is seen as such instead of stopping the test.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

// What a bounded child ends with when it did not end in time.
constexpr int ChildHung = 200;

// run_bounded_child runs body in a child process and gives the status body
// returned, 128 + the signal that killed the child, or ChildHung when it has
// not ended within the bound (it is then killed).
template <typename Body>
int run_bounded_child(Body body, std::chrono::seconds bound = std::chrono::seconds(10)) {
    // The child must not write out what the parent has buffered.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        alarm(static_cast<unsigned>(bound.count()) + 5);
        _exit(body());
    }
    if (child < 0) return -1;
    const auto end = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return ChildHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
