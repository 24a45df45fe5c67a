// Instructions per call, counted by callgrind: stable where wall time on a
// shared machine is not.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "workloads.h"

// A workload as one contender runs it in this process.
struct CountedRun {
    std::string contender;
    const Workload* workload;
    Runner run;
};

using InstructionCounts = std::map<std::pair<std::string, std::string>, double>;  // (contender, id)

// count_in_this_process first prints the CPU features that CPUID shows it
// ("cpuid: NAME ..."), then runs each entry, in the environment of its
// workload, with callgrind's counters zeroed before and dumped after,
// labelled with the contender and the workload. It is the body of the helper
// process that runs under callgrind; outside valgrind it only runs the
// workloads.
int count_in_this_process(const std::vector<CountedRun>& runs);

// count_instructions runs `helperArguments` (this program in its counting
// mode) under callgrind and reads the dumps back; an empty map, with the
// reason in `error`, when valgrind is missing or fails. `features` gets the
// CPU features that the counted code saw: valgrind shows a CPU of its own.
InstructionCounts count_instructions(const std::vector<std::string>& helperArguments,
                                     std::vector<std::string>& features, std::string& error);
