// Timing: a workload runs a number of units and reports the seconds they took;
// repetitions give a median and a spread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The outcome of one run: elapsed seconds, or why the workload cannot run.
struct RunResult {
    double seconds = 0;
    std::string error;
    bool ok() const { return error.empty(); }
};

inline RunResult failed(std::string why) { return RunResult{0, std::move(why)}; }

// Runs `count` units of a workload and times them.
using Runner = std::function<RunResult(uint64_t count)>;

double now_seconds();

// Stats of the per-unit seconds over the repetitions.
struct Stats {
    double median = 0;
    double lowerQuartile = 0;
    double upperQuartile = 0;
};

Stats summarize(std::vector<double> samples);

// calibrate finds a unit count for which one run takes at least minSeconds
//. A
// failing run is returned through `failure` and gives 0.
uint64_t calibrate(const Runner& run, double minSeconds, RunResult& failure);
