/*
 * Pairs each workload with the contenders that can run it, then measures each pair by turns.
 * measure_row first fixes how many steps a run takes, then collects one sample per entry and
 * repetition, and finally summarises them. An error at any step takes that contender out of the
 * later turns while the others go on.
 */
#include "rows.h"

#include "environment.h"

// The rows point into `contenders`, which must outlive them unchanged.
std::vector<Row> build_rows(const std::vector<Contender>& contenders,
                            const std::function<bool(const Workload&)>& selected) {
    std::vector<Row> rows;
    for (const Workload& workload : workload_catalogue()) {
        if (!selected(workload)) continue;
        Row row{&workload, {}};
        for (const Contender& contender : contenders)
            if (Runner run = contender.runnerFor(workload)) row.entries.emplace_back(&contender, std::move(run));
        if (!row.entries.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Cell> measure_row(const Row& row, int repetitions, double minSeconds) {
    const Workload& workload = *row.workload;
    const EnvironmentOfSize environment(workload.environmentSize);
    const size_t n = row.entries.size();
    std::vector<Cell> cells(n);
    // Stays 1 for workloads that cannot repeat within a run; 0 marks a failed calibration or
    // warm-up.
    std::vector<uint64_t> counts(n, 1);
    std::vector<std::vector<double>> samples(n);
    for (size_t k = 0; k < n; ++k) {
        cells[k].contender = row.entries[k].first->name;
        RunResult failure;
        if (repeats_in_run(workload)) {
            counts[k] = calibrate(row.entries[k].second, minSeconds, failure);
        } else if (RunResult warm = row.entries[k].second(1); !warm.ok()) {
            failure = warm;
            counts[k] = 0;
        }
        if (counts[k] == 0) cells[k].error = failure.error;
    }
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (size_t turn = 0; turn < n; ++turn) {
            // With three entries, repetition 1 runs them in the order 1, 2, 0.
            const size_t k = (turn + static_cast<size_t>(repetition)) % n;
            if (!cells[k].error.empty()) continue;
            RunResult result = row.entries[k].second(counts[k]);
            if (!result.ok()) {
                cells[k].error = result.error;
                continue;
            }
            // A million steps of 64 bytes in 0.5 s take 5e-7 s each, which makes about 122 MiB/s.
            const double perUnit = result.seconds / static_cast<double>(counts[k]);
            samples[k].push_back(workload.unit == Unit::throughput
                                     ? static_cast<double>(workload.size) / perUnit / (1u << 20)
                                     : perUnit);
        }
    }
    for (size_t k = 0; k < n; ++k)
        if (cells[k].error.empty()) cells[k].stats = summarize(samples[k]);
    return cells;
}
