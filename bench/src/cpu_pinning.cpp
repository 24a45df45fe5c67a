/*
 * Chooses a CPU by comparing two readings of the idle counters in /proc/stat and binds the caller
 * to it. pin_to_quiet_cpu considers the CPUs that the present affinity allows, while usable_cpus
 * reports that set, so usable_cpus has to be called first if the full set is wanted.
 */
#include "cpu_pinning.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Idle time of each CPU so far, in clock ticks (idle and iowait).
std::map<int, unsigned long long> idle_ticks() {
    std::map<int, unsigned long long> idle;
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);) {
        // Skips the summary line "cpu  ...", whose fourth character is a blank, and keeps "cpu0",
        // "cpu12" and so on.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        int cpu = 0;
        unsigned long long user, nice, system, idleTicks, iowait;
        if (fields >> cpu >> user >> nice >> system >> idleTicks >> iowait) idle[cpu] = idleTicks + iowait;
    }
    return idle;
}

}  // namespace

std::vector<int> usable_cpus() {
    std::vector<int> cpus;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    return cpus;
}

int pin_to_quiet_cpu() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    const auto before = idle_ticks();
    usleep(300000);
    const auto after = idle_ticks();
    int quietest = -1;
    unsigned long long mostIdle = 0;
    for (const auto& [cpu, ticks] : after) {
        if (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed) || !before.count(cpu)) continue;
        const unsigned long long idle = ticks - before.at(cpu);
        // The first candidate is taken even with no idle ticks; on a tie the lower CPU number
        // stays.
        if (quietest < 0 || idle > mostIdle) quietest = cpu, mostIdle = idle;
    }
    if (quietest < 0) return -1;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(quietest, &one);
    // Affinity belongs to the calling thread, and threads created later inherit it.
    return sched_setaffinity(0, sizeof one, &one) == 0 ? quietest : -1;
}
