// Helper processes: the load-time probe, OpenSSL with other CPU capabilities,
// and the bench itself under callgrind.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// A helper that answers one line per request line.
struct ChildProcess {
    pid_t pid = -1;
    FILE* toChild = nullptr;
    FILE* fromChild = nullptr;
};

// start_child runs argv[0] (a path) with the environment of this process plus
// `extraEnvironment` ("NAME=value" entries, which take precedence).
bool start_child(ChildProcess& child, const std::vector<std::string>& argv,
                 const std::vector<std::string>& extraEnvironment = {});

// ask_child sends one line and returns the one-line answer, or "" when the
// child has gone.
std::string ask_child(ChildProcess& child, const std::string& line);

// read_child_line returns the child's next line, without its newline, or ""
// when the child has gone.
std::string read_child_line(ChildProcess& child);

// stop_child closes the pipes and waits for the child to end.
void stop_child(ChildProcess& child);

// run_command runs argv to its end and returns its exit status; its standard
// output is returned through `output`.
int run_command(const std::vector<std::string>& argv, std::string& output);

// executable_directory is the directory of the running program.
std::string executable_directory();
