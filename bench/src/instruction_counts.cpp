/*
 * Counts instructions in two cooperating processes. count_instructions starts a helper under
 * callgrind, and count_in_this_process, running inside that helper, zeroes the counters before
 * each run and dumps them after it. The CPU features come back on the helper's standard output,
 * the counts in dump files in a temporary directory. The label "contender|workload" in each dump
 * ties a count to its run.
 */
#include "instruction_counts.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sstream>

#include "child_process.h"
#include "environment.h"
#include "machine_facts.h"

namespace {

// Calls per counted run; the run's own clock reads vanish in the average.
constexpr uint64_t CountedCalls = 1000;

}  // namespace

int count_in_this_process(const std::vector<CountedRun>& runs) {
    std::string line = "cpuid:";
    for (const std::string& feature : cpuid_features()) line += " " + feature;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    for (const CountedRun& entry : runs) {
        const EnvironmentOfSize environment(entry.workload->environmentSize);
        // count_instructions splits this at the first bar, so a contender's name must not contain
        // one.
        const std::string label = entry.contender + "|" + entry.workload->id;
        if (!entry.run(10).ok()) continue;  // warm, and skip what cannot run
        // Zeroed after the warm-up run, so that first-use work such as fetching a digest stays out
        // of the count.
        CALLGRIND_ZERO_STATS;
        const RunResult result = entry.run(CountedCalls);
        CALLGRIND_DUMP_STATS_AT(label.c_str());
        if (!result.ok()) std::fprintf(stderr, "counting %s: %s\n", label.c_str(), result.error.c_str());
    }
    return 0;
}

InstructionCounts count_instructions(const std::vector<std::string>& helperArguments,
                                     std::vector<std::string>& features, std::string& error) {
    InstructionCounts counts;
    std::string pattern = (std::filesystem::temp_directory_path() / "quorbellane-callgrind-XXXXXX").string();
    // mkdtemp writes the final name over the X's in `pattern`, which is why the path is taken from
    // it only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary directory";
        return counts;
    }
    const std::filesystem::path directory = pattern;
    // The file name is a base to which callgrind adds a number for each dump, so the directory
    // ends up with one file per dump.
    std::vector<std::string> argv = {"/usr/bin/valgrind", "--tool=callgrind", "--quiet",
                                     "--callgrind-out-file=" + (directory / "dump").string()};
    argv.insert(argv.end(), helperArguments.begin(), helperArguments.end());
    std::string output;
    if (!std::filesystem::exists(argv[0])) {
        error = "valgrind is not installed";
    } else if (run_command(argv, output) != 0) {
        error = "the counting run under callgrind failed";
    } else {
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("cpuid:", 0) != 0) continue;
            std::istringstream words(line.substr(6));
            for (std::string word; words >> word;) features.push_back(word);
        }
        for (const auto& file : std::filesystem::directory_iterator(directory)) {
            std::ifstream in(file.path());
            std::string line, label;
            // Stays negative until a count is found. A "totals:" figure wins over a "summary:" one
            // in whichever order they come.
            double total = -1;
            while (std::getline(in, line)) {
                const std::string trigger = "desc: Trigger: Client Request: ";
                if (line.rfind(trigger, 0) == 0) label = line.substr(trigger.size());
                if (line.rfind("totals: ", 0) == 0) total = std::atof(line.c_str() + 8);
                if (line.rfind("summary: ", 0) == 0 && total < 0) total = std::atof(line.c_str() + 9);
            }
            const size_t bar = label.find('|');
            // A dump not made by a client request, such as the one at the program's end, has no
            // label and is skipped. A total of 2500000 over the 1000 counted calls is stored as
            // 2500.
            if (bar != std::string::npos && total >= 0)
                counts[{label.substr(0, bar), label.substr(bar + 1)}] = total / CountedCalls;
        }
        if (counts.empty()) error = "callgrind wrote no counts";
    }
    // With an error code, a failed removal does not throw and the counts are still returned.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return counts;
}
