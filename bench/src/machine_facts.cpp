/*
 * Gathers facts about the machine from /proc, CPUID, uname and the .comment section of ELF files,
 * and turns them into text for the report. read_machine_facts describes the CPU as the kernel
 * lists it, while cpuid_features asks the processor itself, so the two may differ under an
 * emulator. sample_load reads running counters, which mean something just as the difference of two
 * samples; describe_load takes that difference for the report.
 */
#include "machine_facts.h"

#include <gnu/libc-version.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "child_process.h"
#include "text_format.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// The extensions that the module's engines, OpenSSL's digests or its
// generator may use, in /proc/cpuinfo's names.
#if defined(__x86_64__) || defined(__i386__)
constexpr const char* RelevantFlags[] = {"sse2", "ssse3", "sse4_1", "avx", "avx2", "bmi2", "avx512f", "aes", "sha_ni"};
#else
constexpr const char* RelevantFlags[] = {"asimd", "aes", "sha1", "sha2"};
#endif

// Gives the text after the first colon without leading blanks: "cpu family\t: 6" gives "6".
std::string field(const std::string& line) {
    const size_t colon = line.find(':');
    return colon == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", colon + 1));
}

}  // namespace

MachineFacts read_machine_facts() {
    MachineFacts facts;
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string model, vendor, family, modelNumber, stepping;
    std::set<std::string> flags;
    for (std::string line; std::getline(cpuinfo, line);) {
        auto is = [&](const char* key) { return line.rfind(key, 0) == 0; };
        if (line.empty()) break;  // the first CPU says it all
        // This test has to come before the one for "model ", which the line "model name" would
        // match too.
        if (is("model name")) model = field(line);
        else if (is("vendor_id")) vendor = field(line);
        else if (is("cpu family")) family = field(line);
        else if (is("model\t") || is("model ")) modelNumber = field(line);
        else if (is("stepping")) stepping = field(line);
        else if (is("flags") || is("Features")) {
            std::istringstream words(field(line));
            for (std::string word; words >> word;) flags.insert(word);
        }
    }
    facts.cpu = model.empty() ? "unknown CPU" : model;
    if (!vendor.empty())
        facts.cpu += " (" + vendor + ", family " + family + ", model " + modelNumber + ", stepping " + stepping + ")";
    std::string present, missing;
    // Each flag goes to one of the two strings with a blank before it, so both can follow "has" or
    // "lacks" directly.
    for (const char* flag : RelevantFlags) (flags.count(flag) ? present : missing) += std::string(" ") + flag;
    facts.flags = "has" + (present.empty() ? std::string(" none of") : present) +
                  (missing.empty() ? std::string() : "; lacks" + missing);
    // The kernel lists this flag on x86 when CPUID reports that a hypervisor is present.
    facts.virtualMachine = flags.count("hypervisor") != 0;
    facts.onlineCpus = sysconf(_SC_NPROCESSORS_ONLN);
    utsname system{};
    uname(&system);
    facts.system = std::string(system.sysname) + " " + system.release + " " + system.machine + ", GNU C library " +
                   gnu_get_libc_version();
#if defined(__clang__)
    facts.compiler = std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
    facts.compiler = std::string("GCC ") + __VERSION__;
#else
    facts.compiler = "unknown";
#endif
    return facts;
}

std::vector<std::string> cpuid_features() {
    std::vector<std::string> features;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    // These words stay 0 when CPUID does not offer the leaf, and their features then count as
    // absent. The first call's registers are copied because the second call overwrites them.
    unsigned ecx1 = 0, edx1 = 0, ebx7 = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) ecx1 = ecx, edx1 = edx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) ebx7 = ebx;
    // Bits of the Intel and AMD manuals, named as /proc/cpuinfo names them.
    const struct {
        const char* name;
        unsigned word;
        unsigned bit;
    } bits[] = {{"sse2", edx1, 26}, {"ssse3", ecx1, 9},    {"sse4_1", ecx1, 19},  {"avx", ecx1, 28},
                {"avx2", ebx7, 5},  {"bmi2", ebx7, 8},     {"avx512f", ebx7, 16}, {"aes", ecx1, 25},
                {"sha_ni", ebx7, 29}};
    for (const auto& b : bits)
        if ((b.word >> b.bit) & 1) features.emplace_back(b.name);
#endif
    return features;
}

std::string compilers_of(const std::string& path) {
    std::string output;
    // The full path is needed because start_child does not search PATH.
    if (run_command({"/usr/bin/readelf", "-p", ".comment", path}, output) != 0) return "unknown";
    std::istringstream lines(output);
    std::string list;
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        // readelf prints each string after its offset, as in "[     0]  GCC: ...". Lines without
        // that bracket are headings or blank.
        const size_t bracket = line.find("]  ");
        if (bracket == std::string::npos) continue;
        const std::string text = line.substr(bracket + 3);
        // A linked file can name the same compiler several times; the set drops repeats while the
        // list keeps the order of first sight.
        if (seen.insert(text).second) list += (list.empty() ? "" : "; ") + text;
    }
    return list.empty() ? "unknown" : list;
}

// Reads the counters since boot. A line "cpu0 100 0 50 800 50 0 0 0" gives a total of 1000, of
// which 850 is idle and I/O wait, so the entry is {150, 1000}.
LoadSample sample_load() {
    LoadSample sample;
    std::ifstream loadavg("/proc/loadavg");
    loadavg >> sample.loadAverage;
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);) {
        // Drops the summary line for all CPUs, which has a blank instead of a digit after "cpu".
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        int cpu = 0;
        unsigned long long value, total = 0, idle = 0;
        fields >> cpu;
        for (int i = 0; fields >> value; ++i) {
            // user nice system idle iowait irq softirq steal; guest time is
            // already counted in user.
            if (i >= 8) break;
            total += value;
            if (i == 3 || i == 4) idle += value;
        }
        sample.ticks[cpu] = {total - idle, total};
    }
    return sample;
}

std::string describe_load(const LoadSample& before, const LoadSample& after, int benchCpu) {
    unsigned long long busy = 0, total = 0;
    // Stays negative when benchCpu is -1 or has no ticks in the span, and the sentence about the
    // bench's CPU is then left out.
    double benchShare = -1;
    for (const auto& [cpu, ticks] : after.ticks) {
        auto found = before.ticks.find(cpu);
        // A CPU that appeared between the samples has no starting point, and its counters since
        // boot would distort the sum.
        if (found == before.ticks.end()) continue;
        const unsigned long long b = ticks.first - found->second.first, t = ticks.second - found->second.second;
        busy += b;
        total += t;
        if (cpu == benchCpu && t > 0) benchShare = static_cast<double>(b) / static_cast<double>(t);
    }
    std::string text = "Load average " + format("%.1f", before.loadAverage) + " when the timed runs began and " +
                       format("%.1f", after.loadAverage) + " when it ended";
    // Busy ticks are summed before dividing: 1200 busy of 4000 ticks over 4 CPUs reads as 30%.
    if (total > 0)
        text += "; over the run the " + std::to_string(after.ticks.size()) + " CPUs were " +
                format("%.0f", 100.0 * static_cast<double>(busy) / static_cast<double>(total)) +
                "% busy on average, the bench's own work included";
    if (benchShare >= 0)
        text += ", and the bench's CPU " + format("%.0f", 100 * benchShare) + "% busy";
    return text + ".";
}
