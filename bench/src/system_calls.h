// What the module asks of the system on its call paths: the system calls
// that strace sees while the workloads run, and the allocation functions
// that the library imports.
#pragma once

#include <string>
#include <vector>

#include "instruction_counts.h"

// probe_system_calls runs each entry once to warm it, then all of them again
// between two marker writes that strace shows. It is the body of the helper
// process that runs under strace.
int probe_system_calls(const std::vector<CountedRun>& runs);

// traced_system_calls runs `helperArguments` under strace and describes the
// system calls made between the markers ("none" when there were none).
std::string traced_system_calls(const std::vector<std::string>& helperArguments, std::string& error);

// allocation_imports lists the heap and mapping functions that the library
// at `path` imports, "none" when it imports none of them.
std::string allocation_imports(const std::string& path);
