/*
 * Works out from differences of the /proc/stat counters how much CPU time other work takes.
 * count_free_cores samples around a sleep, so what it sees is other work, and turns the busy
 * shares into whole cores. sample_busy and others_busy do the same around a run of the bench,
 * whose own ticks are taken off the total.
 */
#include "free_cores.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <fstream>
#include <iterator>
#include <sstream>

FreeCores count_free_cores(const std::vector<int>& usable, double seconds) {
    const LoadSample before = sample_load();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const LoadSample after = sample_load();
    FreeCores cores;
    std::vector<std::pair<double, int>> shares;
    for (int cpu : usable) {
        auto a = before.ticks.find(cpu), b = after.ticks.find(cpu);
        if (a == before.ticks.end() || b == after.ticks.end()) continue;  // offline
        const unsigned long long busy = b->second.first - a->second.first;
        const unsigned long long total = b->second.second - a->second.second;
        // A CPU whose counters did not move counts as fully busy, so it is not offered as free.
        const double share = total > 0 ? static_cast<double>(busy) / static_cast<double>(total) : 1.0;
        shares.emplace_back(share, cpu);
        cores.busy += share;
    }
    std::stable_sort(shares.begin(), shares.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [share, cpu] : shares) cores.quietestFirst.push_back(cpu);
    cores.usable = shares.size();
    const auto taken = static_cast<size_t>(std::lround(cores.busy));
    // With 8 usable CPUs and a busy sum of 2.6, lround gives 3 taken and 5 free. The test keeps
    // the unsigned difference from wrapping below zero.
    cores.free = cores.usable > taken ? cores.usable - taken : 0;
    return cores;
}

namespace {

// User and system time of a process so far, in clock ticks, from
// /proc/PID/stat: the 14th and 15th fields, counted after the command name,
// which is in brackets and may hold blanks.
unsigned long long process_ticks(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t bracket = text.rfind(')');
    if (bracket == std::string::npos) return 0;
    std::istringstream fields(text.substr(bracket + 1));
    std::string field;
    // The first field after the bracket is the 3rd, so eleven are skipped and the next read is the
    // 14th.
    for (int skipped = 3; skipped <= 13; ++skipped) fields >> field;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

}  // namespace

BusySample sample_busy(pid_t helper) {
    BusySample sample;
    sample.ownTicks = process_ticks("self") + (helper > 0 ? process_ticks(std::to_string(helper)) : 0);
    sample.load = sample_load();
    return sample;
}

double others_busy(const BusySample& before, const BusySample& after, const std::vector<int>& usable) {
    unsigned long long busy = 0, total = 0;
    size_t cpus = 0;
    for (int cpu : usable) {
        auto a = before.load.ticks.find(cpu), b = after.load.ticks.find(cpu);
        if (a == before.load.ticks.end() || b == after.load.ticks.end()) continue;
        busy += b->second.first - a->second.first;
        total += b->second.second - a->second.second;
        ++cpus;
    }
    // This also covers the case of no common CPU, where the division by cpus below would fail.
    if (total == 0) return 0;
    const double own = static_cast<double>(after.ownTicks - before.ownTicks);
    // Ticks of one CPU over the span: the span itself.
    const double span = static_cast<double>(total) / static_cast<double>(cpus);
    // Over 4 CPUs with 4000 ticks in total the span is 1000; 2500 busy ticks less 500 own ones
    // give 2.0 CPUs. The two counters are not read at the same instant, so a slightly negative
    // result is raised to 0.
    return std::max(0.0, (static_cast<double>(busy) - own) / span);
}

std::string shortage_text(int threads, size_t free) {
    return "needs " + std::to_string(threads) + " free core" + (threads == 1 ? "" : "s") + ", " +
           std::to_string(free) + " free";
}
