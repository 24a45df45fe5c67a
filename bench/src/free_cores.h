// How many cores the machine leaves free for the thread-scaling rows. A row
// of N threads is measured only where N cores are free: on a busier machine
// its threads would share cores with other work, and the figure would tell
// of the machine, not of the module.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "machine_facts.h"

struct FreeCores {
    size_t usable = 0;   // the CPUs the bench may run on
    double busy = 0;     // CPU time that other work took on them during the look, in CPUs
    size_t free = 0;     // usable less busy, rounded to the nearest whole CPU
    std::vector<int> quietestFirst;  // the usable CPUs, the least busy first
};

// count_free_cores looks at the busy time of each CPU of `usable` in
// /proc/stat over `seconds`, while the bench itself waits. Busy time is user,
// nice, system, interrupts and steal; idle and I/O wait count as free.
FreeCores count_free_cores(const std::vector<int>& usable, double seconds);

// What the machine did, and what the bench and one helper process did, up to
// a moment.
struct BusySample {
    LoadSample load;
    unsigned long long ownTicks = 0;  // CPU time of the bench and the helper, in clock ticks
};

BusySample sample_busy(pid_t helper);

// others_busy is the CPU time that work other than the bench and the helper
// took on `usable` between two samples, in CPUs on average.
double others_busy(const BusySample& before, const BusySample& after, const std::vector<int>& usable);

// shortage_text says what a row of `threads` threads lacks: "needs 8 free
// cores, 5 free".
std::string shortage_text(int threads, size_t free);
