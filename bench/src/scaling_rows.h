// The thread-scaling rows as the bench measures them: each workload on the
// bridge and on SoftHSMv2 at every thread count, and on the token's module
// at one thread, all taking turns run by run, through the helper process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "measure.h"
#include "scaling_server.h"
#include "scaling_workloads.h"

// How many one-second looks the bench takes at most before a row.
constexpr int FreeCoreLooks = 5;

struct ScalingCell {
    std::string contender;
    int threads = 1;
    Stats stats;        // total calls per second of all threads
    std::string error;  // why it was not measured
};

struct ScalingRow {
    const ScalingWorkload* workload;
    size_t freeCores = 0;  // as counted just before the row
    size_t usableCores = 0;
    double otherWork = 0;  // CPUs that other work took during the row, on average
    std::vector<ScalingCell> cells;
    const ScalingCell* cell(const std::string& contender, int threads) const;
};

struct ScalingOptions {
    std::string self;  // this program, which the helper runs in its serving mode
    ScalingModules modules;
    size_t environmentSize = 0;
    int repetitions = 0;
    double seconds = 0;        // of each run
    std::vector<int> usable;   // the CPUs the threads may run on
};

// measure_scaling starts the helper, and for every workload that `selected`
// accepts counts the free cores (count_free_cores; while fewer than the most
// threads of a row are free, up to FreeCoreLooks times, keeping the look
// with the most), then measures each
// contender and thread count that fits: one warming run, then `repetitions`
// runs each, taking turns, every run starting with the next entry. A thread
// count beyond the free cores gets shortage_text instead. The threads of a
// run are pinned to the least busy cores of the count. What goes wrong with
// the helper or a module is added to `notes`. The row records what other
// work took of the CPUs while it ran.
std::vector<ScalingRow> measure_scaling(const ScalingOptions& options,
                                        const std::function<bool(const std::string&)>& selected,
                                        std::vector<std::string>& notes);
