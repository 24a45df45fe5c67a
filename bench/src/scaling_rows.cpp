/*
 * Measures the thread-scaling rows by sending run requests to a helper process and collecting the
 * rates it answers. measure_scaling starts the helper, reads which contenders opened until it says
 * "ready", then handles one workload at a time: it looks for free cores, builds an entry for each
 * contender and thread count, warms them, and times them in rotating order. An error stored in an
 * entry retires it for the rest of the row. The helper lives through all rows and is stopped on
 * each way out once it has started.
 */
#include "scaling_rows.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "child_process.h"
#include "free_cores.h"
#include "text_format.h"
#include "workloads.h"

namespace {

// How long the bench looks at the machine before a row.
constexpr double FreeCoreLookSeconds = 1.0;

// One contender at one thread count while its row is measured. The key names the contender in
// requests to the helper, and the cell holds the name shown in the table. An entry that does not
// fit on the free cores has an error and no CPUs.
struct Entry {
    std::string key;
    ScalingCell cell;
    std::vector<int> cpus;
    std::vector<double> samples;
};

std::string cpu_text(const std::vector<int>& cpus) {
    std::string text;
    for (int cpu : cpus) {
        if (!text.empty()) text += ',';
        text += std::to_string(cpu);
    }
    return text;
}

// One run through the helper: the total calls per second, or a failed result.
bool run_entry(ChildProcess& helper, const std::string& workloadId, double seconds, Entry& entry, double& rate) {
    // The request is one line of words parted by spaces, so the CPU list is joined by commas
    // without any. Half a second is sent as "0.500".
    const std::string answer =
        ask_child(helper, "run " + entry.key + " " + workloadId + " " + format("%.3f", seconds) + " " +
                              cpu_text(entry.cpus));
    if (answer.rfind("rate ", 0) == 0) {
        rate = std::stod(answer.substr(5));
        return true;
    }
    // An empty answer means that the helper is gone. Otherwise the text after "error " is kept, or
    // the whole answer if it has another form.
    entry.cell.error = answer.empty() ? "helper gone" : answer.rfind("error ", 0) == 0 ? answer.substr(6) : answer;
    return false;
}

}  // namespace

// Returns a pointer into `cells`, which holds only as long as that vector is not changed or
// destroyed.
const ScalingCell* ScalingRow::cell(const std::string& contender, int threads) const {
    for (const ScalingCell& c : cells)
        if (c.contender == contender && c.threads == threads) return &c;
    return nullptr;
}

std::vector<ScalingRow> measure_scaling(const ScalingOptions& options,
                                        const std::function<bool(const std::string&)>& selected,
                                        std::vector<std::string>& notes) {
    std::vector<ScalingRow> rows;
    std::vector<const ScalingWorkload*> workloads;
    for (const ScalingWorkload& workload : scaling_catalogue())
        if (selected(workload.id)) workloads.push_back(&workload);
    // Returns before the helper is started, so a run that selects no scaling workload costs no
    // process.
    if (workloads.empty()) return rows;

    std::vector<std::string> arguments = {options.self, "--serve-scaling", "--quorbellane", options.modules.quorbellane,
                                          "--pin", options.modules.pin, "--environment-size",
                                          std::to_string(options.environmentSize)};
    if (!options.modules.bridge.empty()) arguments.insert(arguments.end(), {"--bridge", options.modules.bridge});
    if (!options.modules.softhsm.empty()) arguments.insert(arguments.end(), {"--softhsm", options.modules.softhsm});
    ChildProcess helper;
    if (!start_child(helper, arguments)) {
        notes.push_back("No thread-scaling rows: their helper process did not start.");
        return rows;
    }
    // The contenders that opened, in table order.
    struct Opened {
        std::string key, name;
    };
    std::vector<Opened> opened;
    // Before "ready" the helper writes one line for each module: a verb, the key and, if it did
    // not open, the reason.
    for (std::string line; (line = read_child_line(helper)) != "ready";) {
        if (line.empty()) {
            notes.push_back("No thread-scaling rows: their helper process ended before it was ready.");
            stop_child(helper);
            return rows;
        }
        std::istringstream words(line);
        std::string verb, key, why;
        words >> verb >> key;
        // Skipping the blanks first lets the reason start at its first word, and getline keeps the
        // spaces within it.
        std::getline(words >> std::ws, why);
        const std::string name = key == ModuleKey ? Ours : key == BridgeKey ? Bridge : SoftHsm;
        if (verb == "open")
            opened.push_back({key, name});
        else
            notes.push_back(name + " left out of the thread-scaling rows: " + why);
    }
    // Fixes the order to bridge, SoftHSMv2, module, whatever order the helper reported them in.
    std::vector<Opened> ordered;
    for (const char* key : {BridgeKey, SoftHsmKey, ModuleKey})
        for (const Opened& o : opened)
            if (o.key == key) ordered.push_back(o);

    for (const ScalingWorkload* workload : workloads) {
        std::fprintf(stderr, "%s, threads ...", workload->title.c_str());
        std::fflush(stderr);
        FreeCores cores = count_free_cores(options.usable, FreeCoreLookSeconds);
        // A machine with four usable CPUs can never have eight free, so the goal is capped at four
        // and the looks end once all four are free.
        const size_t wanted = std::min(static_cast<size_t>(MostScalingThreads), cores.usable);
        // Starts at 1 because one look is already taken. If the looks find 6, 5 and 7 free cores,
        // the 7 is kept; an equal count does not replace an earlier one.
        for (int look = 1; look < FreeCoreLooks && cores.free < wanted; ++look)
            if (FreeCores again = count_free_cores(options.usable, FreeCoreLookSeconds); again.free > cores.free)
                cores = again;
        ScalingRow row{workload, cores.free, cores.usable, 0, {}};
        // Taken after the looks, so the other work recorded covers the warming and timed runs
        // only.
        const BusySample rowStart = sample_busy(helper.pid);
        std::vector<Entry> entries;
        for (const Opened& contender : ordered) {
            for (int threads : ScalingThreadCounts) {
                if (contender.key == ModuleKey && threads > 1) break;
                Entry entry{contender.key, {contender.name, threads, {}, {}}, {}, {}};
                // An entry that does not fit still becomes a cell, so the table can say why. The
                // others take the front of the list, so a four-thread run includes the cores of
                // the two-thread run.
                if (static_cast<size_t>(threads) > cores.free)
                    entry.cell.error = shortage_text(threads, cores.free);
                else
                    entry.cpus.assign(cores.quietestFirst.begin(), cores.quietestFirst.begin() + threads);
                entries.push_back(std::move(entry));
            }
        }
        double rate = 0;
        // The warming run's rate is thrown away, but its failure counts: the entry then gets no
        // timed runs.
        for (Entry& entry : entries)
            if (entry.cell.error.empty()) run_entry(helper, workload->id, options.seconds, entry, rate);
        for (int repetition = 0; repetition < options.repetitions; ++repetition) {
            for (size_t turn = 0; turn < entries.size(); ++turn) {
                // With three entries, repetition 0 runs them as 0, 1, 2 and repetition 1 as 1, 2,
                // 0.
                Entry& entry = entries[(turn + static_cast<size_t>(repetition)) % entries.size()];
                if (entry.cell.error.empty() && run_entry(helper, workload->id, options.seconds, entry, rate))
                    entry.samples.push_back(rate);
            }
        }
        row.otherWork = others_busy(rowStart, sample_busy(helper.pid), options.usable);
        for (Entry& entry : entries) {
            // An entry that failed midway keeps its error and its samples are dropped, so a
            // summary rests on the full number of repetitions.
            if (entry.cell.error.empty()) entry.cell.stats = summarize(entry.samples);
            row.cells.push_back(entry.cell);
        }
        rows.push_back(std::move(row));
        std::fprintf(stderr, " done\n");
    }
    stop_child(helper);
    return rows;
}
