// Measures the same workloads on several PKCS #11 modules and on the limits
// (OpenSSL's EVP interface, memset), in one run, and writes the table.
//
//   quorbellane-bench --quorbellane MODULE [--softhsm MODULE]
//                     [--without-sha-extensions MODULE] [--plain-c MODULE]
//                     [--results FILE.md] [--csv FILE] [--repetitions N]
//                     [--min-time MS] [--only ID[,ID...]] [--no-callgrind] [--no-pinning]
//
// --without-sha-extensions and --plain-c name builds of the module whose
// SHA-1 uses no SHA instructions, or plain C alone; their SHA-1 is compared
// with OpenSSL's with the SHA instructions hidden from it. Helper modes, used by the
// bench itself: --serve-openssl, --count-instructions, --list-system-calls.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "child_process.h"
#include "cpu_pinning.h"
#include "instruction_counts.h"
#include "library_workloads.h"
#include "module_contenders.h"
#include "report.h"
#include "rows.h"
#include "softhsm_token.h"
#include "system_calls.h"

namespace {

struct Options {
    ModulePaths modules;
    std::string results, csv;
    int repetitions = 15;
    double minSeconds = 0.02;
    bool callgrind = true;
    bool pin = true;
    std::vector<std::string> only;
    bool serveOpenssl = false;
    bool countInstructions = false;
    bool listSystemCalls = false;
};

bool parse(int argc, char** argv, Options& options) {
    const char* pin = std::getenv("QUORBELLANE_USER_PIN");
    options.modules.pin = pin ? pin : "lanterns";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--quorbellane") options.modules.quorbellane = value();
        else if (arg == "--without-sha-extensions") options.modules.withoutShaExtensions = value();
        else if (arg == "--plain-c") options.modules.plainC = value();
        else if (arg == "--softhsm") options.modules.softhsm = value();
        else if (arg == "--results") options.results = value();
        else if (arg == "--csv") options.csv = value();
        else if (arg == "--pin") options.modules.pin = value();
        else if (arg == "--repetitions") options.repetitions = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--min-time") options.minSeconds = std::atof(value().c_str()) / 1e3;
        else if (arg == "--no-callgrind") options.callgrind = false;
        else if (arg == "--no-pinning") options.pin = false;
        else if (arg == "--serve-openssl") options.serveOpenssl = true;
        else if (arg == "--count-instructions") options.countInstructions = true;
        else if (arg == "--list-system-calls") options.listSystemCalls = true;
        else if (arg == "--only") {
            std::stringstream list(value());
            for (std::string id; std::getline(list, id, ',');) options.only.push_back(id);
        } else {
            std::fprintf(stderr, "quorbellane-bench: unknown argument %s\n", arg.c_str());
            return false;
        }
    }
    if (options.modules.quorbellane.empty() && !options.serveOpenssl) {
        std::fprintf(stderr, "quorbellane-bench: --quorbellane MODULE is required\n");
        return false;
    }
    return true;
}

bool selected(const Options& options, const Workload& workload) {
    if (options.only.empty()) return true;
    for (const std::string& id : options.only)
        if (workload.id.rfind(id, 0) == 0) return true;
    return false;
}

std::string machine_description() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown CPU";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    utsname system{};
    uname(&system);
    return model + " (" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs), " + system.sysname + " " +
           system.release;
}

std::string utc_date() {
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return text;
}

// The helper modes: the workloads of some contenders in this process, under
// callgrind or strace.
int helper_mode(const Options& options) {
    Peers peers;
    open_peers(options.modules, false, peers);
    std::vector<Contender> contenders;
    add_module_contenders(peers, "", false, contenders);
    contenders.push_back({OpenSsl, openssl_runner, true});
    std::vector<CountedRun> runs;
    for (Row& row : build_rows(contenders, [&](const Workload& w) { return selected(options, w); })) {
        for (auto& [contender, run] : row.entries) {
            if (options.countInstructions && counts_instructions(*row.workload) &&
                (contender->name == Ours || contender->name == SoftHsm || contender->name == OpenSsl))
                runs.push_back({contender->name, row.workload, run});
            if (options.listSystemCalls && repeats_in_run(*row.workload) && contender->name == Ours)
                runs.push_back({contender->name, row.workload, run});
        }
    }
    const int status = options.countInstructions ? count_in_this_process(runs) : probe_system_calls(runs);
    for (auto& peer : peers.list) close_peer(*peer);
    return status;
}

void write_file(const std::string& path, const std::string& text) {
    if (path.empty()) return;
    std::ofstream out(path);
    out << text;
    if (!out) std::fprintf(stderr, "quorbellane-bench: cannot write %s\n", path.c_str());
}

int full_run(const Options& options, const std::string& self) {
    RunInfo info{machine_description(), utc_date(), options.repetitions, options.minSeconds, {}};
    if (options.pin) {
        const int cpu = pin_to_quiet_cpu();
        info.notes.push_back(cpu < 0 ? std::string("The bench could not keep to one CPU.")
                                     : "The bench and its helper processes all ran on CPU " + std::to_string(cpu) +
                                           ", the least busy one when the run began, so that every contender "
                                           "shared it with the same neighbours.");
    }
    Peers peers;
    open_peers(options.modules, true, peers);
    std::vector<Contender> contenders;
    add_module_contenders(peers, executable_directory() + "/load-time", true, contenders);
    contenders.push_back({OpenSsl, openssl_runner, true});

    ChildProcess restricted;
    // Bit 29 of the second capability word is the SHA extensions.
    if (start_child(restricted, {self, "--serve-openssl"}, {"OPENSSL_ia32cap=:~0x20000000"})) {
        contenders.push_back({OpenSslPortable,
                              [&restricted](const Workload& workload) -> Runner {
                                  if (workload.kind != Kind::digestStream || workload.mechanism != Mechanism::sha1)
                                      return {};
                                  return [&restricted, id = workload.id](uint64_t count) {
                                      const std::string answer = ask_child(restricted, id + " " + std::to_string(count));
                                      if (answer.empty() || answer.rfind("error", 0) == 0)
                                          return failed(answer.empty() ? "helper gone" : answer.substr(6));
                                      return RunResult{std::stod(answer), {}};
                                  };
                              },
                              false});
        info.notes.push_back(OpenSslPortable + " is OpenSSL in a helper process started with "
                             "OPENSSL_ia32cap=\":~0x20000000\", which hides the SHA extensions from it.");
    }
    contenders.push_back({Memset, memset_runner, true});
    info.notes.insert(info.notes.end(), peers.notes.begin(), peers.notes.end());

    std::vector<RowResult> results;
    for (const Row& row : build_rows(contenders, [&](const Workload& w) { return selected(options, w); })) {
        std::fprintf(stderr, "%s ...", row.workload->title.c_str());
        std::fflush(stderr);
        results.push_back({row.workload, measure_row(row, options.repetitions, options.minSeconds)});
        std::fprintf(stderr, " done\n");
    }
    stop_child(restricted);

    std::vector<std::string> helper = {self, "--quorbellane", options.modules.quorbellane, "--pin", options.modules.pin};
    if (!options.only.empty()) {
        std::string list;
        for (const std::string& id : options.only) list += (list.empty() ? "" : ",") + id;
        helper.insert(helper.end(), {"--only", list});
    }
    {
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
        if (!options.modules.softhsm.empty() && !peers.tokenDirectory.empty())
            helper.insert(helper.end(), {"--softhsm", options.modules.softhsm});
        std::fprintf(stderr, "counting instructions under callgrind ...");
        std::fflush(stderr);
        std::string error;
        const InstructionCounts counts = count_instructions(helper, error);
        std::fprintf(stderr, " done\n");
        if (!error.empty()) info.notes.push_back("No instruction counts: " + error);
        for (RowResult& row : results)
            for (Cell& cell : row.cells)
                if (auto found = counts.find({cell.contender, row.workload->id}); found != counts.end())
                    cell.instructions = found->second;
    }
    for (auto& peer : peers.list) close_peer(*peer);
    remove_softhsm_token(peers.tokenDirectory);

    const std::string report = markdown_report(results, info);
    std::fputs(report.c_str(), stdout);
    write_file(options.results, report);
    write_file(options.csv, throughput_csv(results));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return 2;
    if (options.serveOpenssl) return serve_openssl();
    // The trace would write into the table and be measured with it.
    unsetenv("DEBUG");
    if (options.countInstructions || options.listSystemCalls) return helper_mode(options);
    return full_run(options, std::filesystem::read_symlink("/proc/self/exe").string());
}
