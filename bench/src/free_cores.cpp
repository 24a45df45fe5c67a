#include "free_cores.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "machine_facts.h"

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
        const double share = total > 0 ? static_cast<double>(busy) / static_cast<double>(total) : 1.0;
        shares.emplace_back(share, cpu);
        cores.busy += share;
    }
    std::stable_sort(shares.begin(), shares.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [share, cpu] : shares) cores.quietestFirst.push_back(cpu);
    cores.usable = shares.size();
    const auto taken = static_cast<size_t>(std::lround(cores.busy));
    cores.free = cores.usable > taken ? cores.usable - taken : 0;
    return cores;
}

std::string shortage_text(int threads, size_t free) {
    return "needs " + std::to_string(threads) + " free core" + (threads == 1 ? "" : "s") + ", " +
           std::to_string(free) + " free";
}
