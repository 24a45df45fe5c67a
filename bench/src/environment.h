// The environment that every contender runs in. The module looks DEBUG up in
// the environment at every call, so the number of variables is part of what
// a call costs: the bench fixes it for every contender and every helper
// process, and measures the lookup at a few sizes of its own.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t DefaultEnvironmentSize = 50;

// fix_environment replaces this process's environment with exactly `size`
// variables: those the bench and its helpers need (PATH, HOME, TMPDIR,
// SOFTHSM2_CONF, the user PIN setting), as they stand, followed by fillers
// from a fixed table of ordinary names and values (DEBUGINFOD_URLS and
// DISPLAY among them, as on a Debian desktop). DEBUG is never among them.
// Helper processes inherit the result. False, with `error` set, when `size`
// is too small for the variables kept.
bool fix_environment(size_t size, std::string& error);

// The number of variables fix_environment last set; 0 before it ran.
size_t fixed_environment_size();

// EnvironmentOfSize points `environ` at an environment of `size` variables,
// made as fix_environment makes it, for as long as it lives; 0 keeps the
// fixed one. The arrays are made once and kept, so that switching costs
// nothing inside a timed run.
class EnvironmentOfSize {
public:
    explicit EnvironmentOfSize(size_t size);
    ~EnvironmentOfSize();
    EnvironmentOfSize(const EnvironmentOfSize&) = delete;
    EnvironmentOfSize& operator=(const EnvironmentOfSize&) = delete;

private:
    char** saved_;
};
