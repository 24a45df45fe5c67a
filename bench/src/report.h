// The results: markdown tables of medians, spreads, ratios and targets, and
// the throughput figures for the plot.
#pragma once

#include <string>
#include <vector>

#include "measure.h"
#include "scaling_rows.h"
#include "workloads.h"

struct Cell {
    std::string contender;
    Stats stats;          // MiB/s for throughput workloads, seconds per call otherwise
    std::string error;    // why the contender could not run the workload
    double instructions = -1;  // per call, from callgrind; negative when not counted
    bool countedOtherCode = false;  // valgrind's CPU made the counted run take another path
};

struct RowResult {
    const Workload* workload;
    std::vector<Cell> cells;
    const Cell* cell(const std::string& contender) const;
};

struct RunInfo {
    std::vector<std::string> facts;  // the machine, the software, the environment, the load
    std::string date;
    int repetitions = 0;
    double minSeconds = 0;
    std::vector<std::string> notes;
    std::string baseline;       // what the baseline module was built from; empty without one
    std::string hiddenFeatures; // CPU features that valgrind hid from the counted runs
    double scalingSeconds = 0;  // of each thread-scaling run
};

std::string markdown_report(const std::vector<RowResult>& rows, const std::vector<ScalingRow>& scaling,
                            const RunInfo& info);

// throughput_csv: one line per throughput workload and contender.
std::string throughput_csv(const std::vector<RowResult>& rows);
