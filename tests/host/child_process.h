// Runs a scenario in a process of its own: what it loads, and what it does
// to its signals and its standard output, stays there, and a fault that
// kills it is seen as such instead of ending the test program.
#pragma once

#include <functional>
#include <string>

struct ChildOutcome {
    bool exited = false;  // by _exit(0) after the scenario returned
    int signal = 0;       // the signal that ended it, if one did
    std::string report;   // what the scenario found wrong, "" for nothing
};

// run_in_child forks; the child runs scenario, which returns a description
// of what went wrong ("" when nothing did), sends it to the parent and ends
// with _exit(0). The parent collects the report and the child's end.
ChildOutcome run_in_child(const std::function<std::string()>& scenario);

// describe tells how a child ended, for test failures: "exited", "killed by
// SIGPIPE (13)".
std::string describe(const ChildOutcome& outcome);
