/*
 * Forks a child to run the scenario and carries its report back through a pipe. The parent reads
 * to the end of the pipe before it waits for the child, because a child with a report larger than
 * the pipe holds would otherwise block in write while the parent blocks in waitpid.
 */
#include "host/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

ChildOutcome run_in_child(const std::function<std::string()>& scenario) {
    ChildOutcome outcome;
    int channel[2];
    if (pipe(channel) != 0) {
        outcome.report = "pipe failed";
        return outcome;
    }
    // Whatever the test program has buffered must not reach the child's
    // output a second time.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string report = scenario();
        for (size_t done = 0; done < report.size();) {
            const ssize_t written = write(channel[1], report.data() + done, report.size() - done);
            if (written <= 0) _exit(2);
            done += static_cast<size_t>(written);
        }
        // _exit skips the exit handlers and static destructors inherited from the test program.
        _exit(0);
    }
    // read returns 0 only when every write end is closed, the parent's own included.
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        outcome.report = "fork failed";
        return outcome;
    }
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) break;
        outcome.report.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return outcome;
    // A failed write ends the child with status 2, which leaves exited false and signal 0; death
    // by SIGPIPE sets signal to 13.
    outcome.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

std::string describe(const ChildOutcome& outcome) {
    if (outcome.exited) return "exited";
    if (outcome.signal != 0)
        return std::string("killed by SIG") + sigabbrev_np(outcome.signal) + " (" + std::to_string(outcome.signal) + ")";
    return "failed before its scenario ended";
}
