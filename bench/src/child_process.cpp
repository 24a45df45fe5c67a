/*
 * Starts programs with posix_spawn and talks to them over two pipes, one into the child's standard
 * input and one out of its standard output. start_child fills a ChildProcess, ask_child and
 * read_child_line trade single lines with it, and stop_child closes both ends and reaps it.
 * run_command is the one-shot form, which gives the child an empty input and collects its whole
 * output. The exchange is in step, so a child has to flush each answer or ask_child keeps waiting.
 */
#include "child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

extern char** environ;

namespace {

// The pointers lead into the caller's strings, which must stay alive and unchanged until
// posix_spawn returns.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> entries(extra);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const size_t nameLength = equals ? static_cast<size_t>(equals - *entry) : std::strlen(*entry);
        bool overridden = false;
        // The "=" is part of the comparison, so an added "PATHX=1" does not displace an inherited
        // "PATH=/bin": "PATHX" differs from "PATH=".
        for (const std::string& added : extra)
            overridden |= added.compare(0, nameLength + 1, std::string(*entry, nameLength) + "=") == 0;
        if (!overridden) entries.emplace_back(*entry);
    }
    return entries;
}

}  // namespace

bool start_child(ChildProcess& child, const std::vector<std::string>& argv,
                 const std::vector<std::string>& extraEnvironment) {
    int down[2], up[2];
    if (pipe(down) != 0) return false;
    if (pipe(up) != 0) {
        close(down[0]);
        close(down[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, down[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, up[1], STDOUT_FILENO);
    // After the dup2 calls the child needs none of the four. If it kept down[1], it would hold its
    // own input open and never read end of file.
    for (int fd : {down[0], down[1], up[0], up[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> args(argv);
    std::vector<std::string> environment = environment_with(extraEnvironment);
    std::vector<char*> argPointers = c_strings(args);
    std::vector<char*> envPointers = c_strings(environment);
    const int status =
        posix_spawn(&child.pid, args[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. With up[1] still open here, reads from up[0] would not
    // end when the child does.
    close(down[0]);
    close(up[1]);
    if (status != 0) {
        close(down[1]);
        close(up[0]);
        child.pid = -1;
        return false;
    }
    child.toChild = fdopen(down[1], "w");
    child.fromChild = fdopen(up[0], "r");
    return true;
}

std::string ask_child(ChildProcess& child, const std::string& line) {
    if (child.toChild == nullptr) return "";
    std::fprintf(child.toChild, "%s\n", line.c_str());
    std::fflush(child.toChild);
    return read_child_line(child);
}

std::string read_child_line(ChildProcess& child) {
    if (child.fromChild == nullptr) return "";
    char line[512];
    if (std::fgets(line, sizeof line, child.fromChild) == nullptr) return "";
    line[std::strcspn(line, "\n")] = '\0';
    return line;
}

void stop_child(ChildProcess& child) {
    // Closing the child's input first lets a helper that reads to end of input finish, so that the
    // wait below returns.
    if (child.toChild) std::fclose(child.toChild);
    if (child.fromChild) std::fclose(child.fromChild);
    child.toChild = child.fromChild = nullptr;
    if (child.pid > 0) waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}

int run_command(const std::vector<std::string>& argv, std::string& output) {
    ChildProcess child;
    if (!start_child(child, argv)) return -1;
    std::fclose(child.toChild);
    child.toChild = nullptr;
    output.clear();
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, child.fromChild)) > 0) output.append(buffer, got);
    std::fclose(child.fromChild);
    child.fromChild = nullptr;
    int status = 0;
    // Waiting comes after reading to the end, because a child blocked on a full pipe would never
    // exit.
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string executable_directory() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}
