// Measures the same workloads on several PKCS #11 modules and on the limits
// (OpenSSL's EVP digests, memcpy, getenv), in one run, and writes the table.
//
//   quorbellane-bench --quorbellane MODULE [--softhsm MODULE] [--p11-kit-trust MODULE]
//                     [--without-sha-extensions MODULE] [--sse2-sha1 MODULE] [--plain-c MODULE]
//                     [--baseline MODULE --baseline-label TEXT] [--source-label TEXT]
//                     [--bridge MODULE] [--scaling-time MS] [--scaling-csv FILE]
//                     [--environment-size N] [--results FILE.md] [--csv FILE]
//                     [--repetitions N] [--min-time MS] [--only ID[,ID...]]
//                     [--no-callgrind] [--no-pinning]
//
// --without-sha-extensions, --sse2-sha1 and --plain-c name builds of the
// module whose SHA-1 uses no SHA instructions (the AVX2 compressor at best),
// SSE2 at best, or plain C alone; their SHA-1 is compared with OpenSSL's with
// the SHA instructions hidden from it. --baseline names
// the module as another commit builds it. --bridge names the bridge, which
// the thread-scaling rows measure beside SoftHSMv2 and the module, in runs
// of --scaling-time (100 ms unless told); their figures go to --scaling-csv;
// the rows of small calls measure it with and without its harness.
// --only takes workload ids or their beginnings ("--only scaling" runs the
// thread-scaling rows alone). Every contender runs in an environment of
// exactly N variables (50 unless told). Helper modes, used by the bench
// itself: --serve-openssl, --serve-scaling, --count-instructions,
// --list-system-calls.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "child_process.h"
#include "cpu_pinning.h"
#include "environment.h"
#include "harness_contenders.h"
#include "instruction_counts.h"
#include "library_workloads.h"
#include "machine_facts.h"
#include "module_contenders.h"
#include "report.h"
#include "rows.h"
#include "scaling_report.h"
#include "scaling_rows.h"
#include "scaling_server.h"
#include "softhsm_token.h"
#include "system_calls.h"

namespace {

// Both the timed runs and the helper modes read their settings from here. The times are kept in
// seconds although the options take milliseconds, so 0.02 stands for a --min-time of 20.
struct Options {
    ModulePaths modules;
    std::string baselineLabel;
    std::string sourceLabel;  // what the module under test was built from
    std::string bridge;
    std::string results, csv, scalingCsv;
    double scalingSeconds = 0.1;
    size_t environmentSize = DefaultEnvironmentSize;
    int repetitions = 15;
    double minSeconds = 0.02;
    bool callgrind = true;
    bool pin = true;
    std::vector<std::string> only;
    bool serveOpenssl = false;
    bool serveScaling = false;
    bool countInstructions = false;
    bool listSystemCalls = false;
};

bool parse(int argc, char** argv, Options& options) {
    // The PIN is settled in three steps: a built-in default, the environment variable over it, and
    // --pin over both.
    const char* pin = std::getenv("QUORBELLANE_USER_PIN");
    options.modules.pin = pin ? pin : "lanterns";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i past the argument it returns, so the loop does not read a value as an option. At
        // the end of the command line it gives an empty text.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--quorbellane") options.modules.quorbellane = value();
        else if (arg == "--without-sha-extensions") options.modules.withoutShaExtensions = value();
        else if (arg == "--sse2-sha1") options.modules.sse2 = value();
        else if (arg == "--plain-c") options.modules.plainC = value();
        else if (arg == "--baseline") options.modules.baseline = value();
        else if (arg == "--baseline-label") options.baselineLabel = value();
        else if (arg == "--source-label") options.sourceLabel = value();
        else if (arg == "--softhsm") options.modules.softhsm = value();
        else if (arg == "--bridge") options.bridge = value();
        else if (arg == "--scaling-time") options.scalingSeconds = std::atof(value().c_str()) / 1e3;
        else if (arg == "--scaling-csv") options.scalingCsv = value();
        else if (arg == "--p11-kit-trust") options.modules.p11KitTrust = value();
        else if (arg == "--environment-size") options.environmentSize = std::strtoul(value().c_str(), nullptr, 10);
        else if (arg == "--results") options.results = value();
        else if (arg == "--csv") options.csv = value();
        else if (arg == "--pin") options.modules.pin = value();
        else if (arg == "--repetitions") options.repetitions = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--min-time") options.minSeconds = std::atof(value().c_str()) / 1e3;
        else if (arg == "--no-callgrind") options.callgrind = false;
        else if (arg == "--no-pinning") options.pin = false;
        else if (arg == "--serve-openssl") options.serveOpenssl = true;
        else if (arg == "--serve-scaling") options.serveScaling = true;
        else if (arg == "--count-instructions") options.countInstructions = true;
        else if (arg == "--list-system-calls") options.listSystemCalls = true;
        else if (arg == "--only") {
            // full_run joins this list with commas again when it builds a helper's command line,
            // so the two must keep the same separator.
            std::stringstream list(value());
            for (std::string id; std::getline(list, id, ',');) options.only.push_back(id);
        } else {
            std::fprintf(stderr, "quorbellane-bench: unknown argument %s\n", arg.c_str());
            return false;
        }
    }
    // The OpenSSL helper loads no module and is started without a path to one.
    if (options.modules.quorbellane.empty() && !options.serveOpenssl) {
        std::fprintf(stderr, "quorbellane-bench: --quorbellane MODULE is required\n");
        return false;
    }
    return true;
}

// An empty list selects everything. Otherwise an id is selected when it begins with one of the
// entries, so "scaling" takes in each id that starts with that word. full_run uses the same test
// for workloads and for the ids of the scaling rows.
bool selected(const Options& options, const std::string& workloadId) {
    if (options.only.empty()) return true;
    for (const std::string& id : options.only)
        if (workloadId.rfind(id, 0) == 0) return true;
    return false;
}

std::string utc_date() {
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return text;
}

// The contenders that run in this process and are no module.
void add_library_contenders(std::vector<Contender>& contenders) {
    contenders.push_back({OpenSsl, openssl_runner, true});
    contenders.push_back({RandBytes, rand_bytes_runner, true});
    contenders.push_back({Memcpy, memcpy_runner, true});
    contenders.push_back({Getenv, getenv_runner, true});
}

// The helper modes: the workloads of the in-process contenders, under
// callgrind or strace, in an environment of the same size as the timed runs.
int helper_mode(const Options& options) {
    // Runs in a child of full_run. The workloads come from the same build_rows and the same
    // selection as the timed rows, so the contender names and ids that come back can be matched
    // with the cells of the table.
    Peers peers;
    open_peers(options.modules, false, peers);
    // The size comes from the parent's command line, so that the counted or traced calls search as
    // many variables as the timed ones.
    if (std::string error; !fix_environment(options.environmentSize, error)) {
        std::fprintf(stderr, "quorbellane-bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<Contender> contenders;
    add_module_contenders(peers, "", false, contenders);
    add_library_contenders(contenders);
    std::vector<CountedRun> runs;
    // The runs keep the workload pointer and a copy of the runner after this vector of rows is
    // gone, so the workloads must not be owned by the rows.
    for (Row& row : build_rows(contenders, [&](const Workload& w) { return selected(options, w.id); })) {
        for (auto& [contender, run] : row.entries) {
            // memcpy is timed but gets no instruction count.
            if (options.countInstructions && counts_instructions(*row.workload) && contender->name != Memcpy)
                runs.push_back({contender->name, row.workload, run});
            // The trace covers the module under test alone, since the report's sentence is about
            // its call paths.
            if (options.listSystemCalls && repeats_in_run(*row.workload) && contender->name == Ours)
                runs.push_back({contender->name, row.workload, run});
        }
    }
    // The status is kept until the peers are closed, because the runs call into them and closing
    // must come after.
    const int status = options.countInstructions ? count_in_this_process(runs) : probe_system_calls(runs);
    for (auto& peer : peers.list) close_peer(*peer);
    return status;
}

// An empty path means that the file was not asked for. A file that cannot be opened is reported on
// stderr and does not stop the run, which has already printed its report.
void write_file(const std::string& path, const std::string& text) {
    if (path.empty()) return;
    std::ofstream out(path);
    out << text;
    if (!out) std::fprintf(stderr, "quorbellane-bench: cannot write %s\n", path.c_str());
}

// The separator goes before each word except the first: "aes" and "sha_ni" with ", " give "aes,
// sha_ni". An empty list gives an empty text.
std::string join(const std::vector<std::string>& words, const char* separator = " ") {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

// The facts of the machine and of the software under test, as this run finds them.
std::vector<std::string> run_facts(const MachineFacts& machine, const Options& options, const Peers& peers) {
    // full_run calls this after the peers are closed, so it may read their stored names and
    // descriptions but must not call into the modules.
    std::vector<std::string> facts;
    facts.push_back("CPU: " + machine.cpu + ", " + std::to_string(machine.onlineCpus) + " CPUs online" +
                    (machine.virtualMachine ? ", in a virtual machine" : "") + ".");
    facts.push_back("Instruction set extensions: " + machine.flags + ".");
    facts.push_back("System: " + machine.system + "; OpenSSL: " + OpenSSL_version(OPENSSL_VERSION) + ".");
    facts.push_back("Compilers: the module by " + compilers_of(options.modules.quorbellane) + "; the bench by " +
                    machine.compiler + ".");
    if (!options.sourceLabel.empty()) facts.push_back(Ours + " built from " + options.sourceLabel + ".");
    // Lists the three modules that are separate products or the one under test; the special builds
    // and the baseline are left out, as are peers without a description.
    std::string modules;
    for (const auto& peer : peers.list)
        if (!peer->description.empty() && (peer->name == Ours || peer->name == SoftHsm || peer->name == P11KitTrust))
            modules += (modules.empty() ? "" : ", ") + peer->name + ": " + peer->description;
    if (!modules.empty()) facts.push_back("Modules as their C_GetInfo names them: " + modules + ".");
    facts.push_back("Environment: every contender and helper process ran with exactly " +
                    std::to_string(options.environmentSize) +
                    " environment variables, DEBUG not among them (the lookup rows set their own sizes).");
    return facts;
}

// Does the whole measurement in a fixed order: pin, open the modules, fix the environment, time
// the rows, run the scaling rows, trace system calls, count instructions, clean up and report. The
// timed part lies between the two load samples. Problems with single contenders or helpers become
// notes in the report, while an environment that cannot be fixed ends the run.
int full_run(const Options& options, const std::string& self) {
    const MachineFacts machine = read_machine_facts();
    RunInfo info;
    info.date = utc_date();
    info.repetitions = options.repetitions;
    info.minSeconds = options.minSeconds;
    // The report names the baseline by its label, or by its path when no label was given. An empty
    // text means that there is no baseline.
    info.baseline = options.modules.baseline.empty() ? "" : options.baselineLabel.empty() ? options.modules.baseline
                                                                                           : options.baselineLabel;
    // This has to come before pinning, after which the affinity holds a single CPU and the scaling
    // rows would have nowhere to spread.
    const std::vector<int> usable = usable_cpus();
    // Stays -1 with --no-pinning or when pinning fails, and describe_load then says nothing of the
    // bench's own CPU.
    int cpu = -1;
    if (options.pin) {
        // Done before the modules are opened and the helpers started, so that threads and
        // processes created from here on inherit the CPU.
        cpu = pin_to_quiet_cpu();
        info.notes.push_back(cpu < 0 ? std::string("The bench could not keep to one CPU.")
                                     : "The bench and its helper processes all ran on CPU " + std::to_string(cpu) +
                                           ", the least busy one when the run began, so that every contender "
                                           "shared it with the same neighbours.");
    }
    Peers peers;
    open_peers(options.modules, true, peers);
    HarnessPeers harness;
    // Its notes go into the same list as those of the other modules and reach the report together
    // further down.
    if (!options.bridge.empty()) open_harness_peers(options.bridge, options.modules.pin, harness, peers.notes);
    // Comes after the modules are opened, because opening the harness copies sets and unsets
    // variables. From here on, setting another variable in this process would upset the count that
    // the contenders share.
    if (std::string error; !fix_environment(options.environmentSize, error)) {
        std::fprintf(stderr, "quorbellane-bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<Contender> contenders;
    add_module_contenders(peers, executable_directory() + "/load-time", true, contenders);
    add_harness_contenders(harness, executable_directory() + "/load-time", contenders);
    add_library_contenders(contenders);

    // The features of the real CPU, kept for comparison with what the counting helper reports
    // under valgrind.
    const std::vector<std::string> features = cpuid_features();
    const bool hasSha = std::find(features.begin(), features.end(), "sha_ni") != features.end();
    // The runner below holds a reference to this, so it must live as long as the contenders are
    // used. If the helper is not started, it keeps its null streams and pid of -1, and stop_child
    // does nothing.
    ChildProcess restricted;
#if defined(__x86_64__) || defined(__i386__)
    // Bit 29 of the second capability word is the SHA extensions.
    if (start_child(restricted, {self, "--serve-openssl"}, {"OPENSSL_ia32cap=:~0x20000000"})) {
        // This contender takes part in the SHA-1 digest rows alone. The empty runner returned for
        // other workloads means that it does not run them.
        contenders.push_back({OpenSslPortable,
                              [&restricted](const Workload& workload) -> Runner {
                                  if (workload.kind != Kind::digestStream || workload.mechanism != Mechanism::sha1)
                                      return {};
                                  // The id is copied into the closure, so the runner does not
                                  // depend on the workload reference staying valid.
                                  return [&restricted, id = workload.id](uint64_t count) {
                                      // One request is a line of id and count, and the answer is
                                      // the seconds that the helper measured itself, so the time
                                      // spent on the pipe is not part of the figure.
                                      const std::string answer = ask_child(restricted, id + " " + std::to_string(count));
                                      // An empty answer means that the helper has ended. For
                                      // "error TEXT" the first six characters are cut off and TEXT
                                      // becomes the reason.
                                      if (answer.empty() || answer.rfind("error", 0) == 0)
                                          return failed(answer.empty() ? "helper gone" : answer.substr(6));
                                      return RunResult{std::stod(answer), {}};
                                  };
                              },
                              false});
        info.notes.push_back(OpenSslPortable + " is OpenSSL in a helper process started with "
                             "OPENSSL_ia32cap=\":~0x20000000\", which hides the SHA extensions from it" +
                             std::string(hasSha ? "." : "; this CPU has none, so it runs as OpenSSL EVP does."));
    }
#endif
    if (!hasSha)
        info.notes.push_back("This CPU has no SHA extensions: " + Ours + " and " + OpenSsl +
                             " run SHA-1 without them in every row.");
    info.notes.insert(info.notes.end(), peers.notes.begin(), peers.notes.end());

    // The matching sample is taken after the scaling rows and before tracing and counting, so the
    // load of those later helpers is not reported as load on the timed runs.
    const LoadSample loadBefore = sample_load();
    std::vector<RowResult> results;
    // All contenders have to be in the list by now, since the rows are built from it here.
    for (const Row& row : build_rows(contenders, [&](const Workload& w) { return selected(options, w.id); })) {
        // Progress goes to stderr because stdout carries the report.
        std::fprintf(stderr, "%s ...", row.workload->title.c_str());
        std::fflush(stderr);
        // The result keeps the workload pointer, which is read again when the instruction counts
        // are filled in.
        results.push_back({row.workload, measure_row(row, options.repetitions, options.minSeconds)});
        std::fprintf(stderr, " done\n");
    }
    std::vector<ScalingRow> scaling;
    // The scaling rows need something to set beside the module: the bridge, or SoftHSM with a
    // token made for this run.
    if (!options.bridge.empty() || !peers.tokenDirectory.empty()) {
        // SoftHSM's path is passed on empty when no token directory was made. The list of CPUs is
        // the one read before pinning, not the single CPU that this process now keeps to.
        ScalingOptions scalingOptions{self,
                                      {options.modules.quorbellane, options.bridge,
                                       peers.tokenDirectory.empty() ? "" : options.modules.softhsm,
                                       options.modules.pin},
                                      options.environmentSize,
                                      options.repetitions,
                                      options.scalingSeconds,
                                      usable};
        // The scaling rows are chosen by id alone, as they have no Workload to look at.
        scaling = measure_scaling(scalingOptions, [&](const std::string& id) { return selected(options, id); },
                                  info.notes);
        if (!scaling.empty())
            info.notes.push_back("The threads of the thread-scaling rows ran in a helper process, each pinned to a "
                                 "core of its own among the " + std::to_string(usable.size()) +
                                 " CPUs the bench may use.");
    }
    const LoadSample loadAfter = sample_load();
    // The last timed row is done, so nothing asks this helper any more. Closing its input makes
    // serve_openssl return.
    stop_child(restricted);

    // The common command line of both helpers: this program again, with the module, the PIN and
    // the size of the environment. The other modules are added further down for counting alone,
    // because the trace looks at no module but the one under test.
    std::vector<std::string> helper = {self,    "--quorbellane",       options.modules.quorbellane,
                                       "--pin", options.modules.pin,   "--environment-size",
                                       std::to_string(options.environmentSize)};
    if (!options.only.empty()) helper.insert(helper.end(), {"--only", join(options.only, ",")});
    {
        // A copy, so that the flag for tracing does not end up in the command for counting as
        // well.
        std::vector<std::string> probe = helper;
        probe.push_back("--list-system-calls");
        std::string error;
        const std::string calls = traced_system_calls(probe, error);
        info.notes.push_back(error.empty() ? "System calls on " + Ours + "'s call paths, as strace sees them "
                                                 "during every workload but load time: " + calls + "."
                                           : "No system call trace: " + error);
        info.notes.push_back("Heap and mapping functions that " + Ours +
                             " imports: " + allocation_imports(options.modules.quorbellane) + ".");
    }
    if (options.callgrind) {
        helper.push_back("--count-instructions");
        // SoftHSM is counted when it has both a path and a token. The helper finds the token
        // through the inherited environment, so the token directory must still exist at this
        // point.
        if (!options.modules.softhsm.empty() && !peers.tokenDirectory.empty())
            helper.insert(helper.end(), {"--softhsm", options.modules.softhsm});
        if (!options.modules.p11KitTrust.empty()) helper.insert(helper.end(), {"--p11-kit-trust", options.modules.p11KitTrust});
        if (!options.modules.baseline.empty()) helper.insert(helper.end(), {"--baseline", options.modules.baseline});
        std::fprintf(stderr, "counting instructions under callgrind ...");
        std::fflush(stderr);
        std::string error;
        std::vector<std::string> counted;
        // On failure the map is empty and the reason becomes a note; the cells then keep no count
        // and the timed results still stand.
        const InstructionCounts counts = count_instructions(helper, counted, error);
        std::fprintf(stderr, " done\n");
        if (!error.empty()) info.notes.push_back("No instruction counts: " + error);
        // Features that this process sees and the counted code did not. If CPUID shows sha_ni here
        // but not under valgrind, it is listed, and the counts of SHA-1 belong to another code
        // path.
        std::vector<std::string> hidden;
        for (const std::string& feature : features)
            if (std::find(counted.begin(), counted.end(), feature) == counted.end()) hidden.push_back(feature);
        info.hiddenFeatures = join(hidden, ", ");
        const bool shaHidden = hasSha && std::find(counted.begin(), counted.end(), "sha_ni") == counted.end();
        // The key is the contender's name with the workload's id, as the helper printed them.
        // Cells without a partner, such as those of contenders that the helper does not run, are
        // left as they are.
        for (RowResult& row : results)
            for (Cell& cell : row.cells)
                if (auto found = counts.find({cell.contender, row.workload->id}); found != counts.end()) {
                    cell.instructions = found->second;
                    // Marks a count whose instructions come from a different engine than the one
                    // timed in the same cell: the timed run had the SHA extensions and the counted
                    // one did not.
                    cell.countedOtherCode = shaHidden && uses_sha_extensions(*row.workload);
                }
    }
    // The modules are closed first and their files removed afterwards, so that no open module
    // loses its token or library file while in use.
    for (auto& peer : peers.list) close_peer(*peer);
    close_harness_peers(harness);
    remove_softhsm_token(peers.tokenDirectory);

    // The facts are gathered last, which keeps the readelf process out of the timed runs.
    info.facts = run_facts(machine, options, peers);
    info.facts.push_back(describe_load(loadBefore, loadAfter, cpu));
    info.scalingSeconds = options.scalingSeconds;
    const std::string report = markdown_report(results, scaling, info);
    std::fputs(report.c_str(), stdout);
    // The report has already gone to stdout; the files are extra copies and tables for those who
    // gave a path.
    write_file(options.results, report);
    write_file(options.csv, throughput_csv(results));
    write_file(options.scalingCsv, scaling_csv(scaling));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // A wrong command line ends with status 2, and a failed environment with 1.
    if (!parse(argc, argv, options)) return 2;
    // Answered before anything else is set up, since this helper needs no module and keeps the
    // environment that its parent gave it.
    if (options.serveOpenssl) return serve_openssl();
    // The trace would write into the table and be measured with it.
    unsetenv("DEBUG");
    // Both helper modes share one function, which looks at the flags again to decide what to run.
    if (options.countInstructions || options.listSystemCalls) return helper_mode(options);
    if (options.serveScaling) {
        // The scaling helper fixes its own environment to the size given on its command line
        // before it opens a module.
        if (std::string error; !fix_environment(options.environmentSize, error)) {
            std::fprintf(stderr, "quorbellane-bench: %s\n", error.c_str());
            return 1;
        }
        return serve_scaling({options.modules.quorbellane, options.bridge, options.modules.softhsm,
                              options.modules.pin});
    }
    // The helpers are started from this resolved path, because argv[0] may be a bare name and
    // start_child does not search PATH.
    return full_run(options, std::filesystem::read_symlink("/proc/self/exe").string());
}
