// A row of the table: one workload and the contenders that run it, measured
// by turns.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "report.h"
#include "workloads.h"

struct Row {
    const Workload* workload;
    std::vector<std::pair<const Contender*, Runner>> entries;
};

// build_rows makes a row of every catalogued workload that `selected`
// accepts and at least one contender runs.
std::vector<Row> build_rows(const std::vector<Contender>& contenders,
                            const std::function<bool(const Workload&)>& selected);

// measure_row calibrates each entry to runs of at least minSeconds, then runs
// every entry once a repetition, starting each repetition with the next
// entry, so that slow drifts of the machine reach all of them alike. The
// whole row runs in the environment of its workload.
std::vector<Cell> measure_row(const Row& row, int repetitions, double minSeconds);
