// How many cores the machine leaves free for the thread-scaling rows. A row
// of N threads is measured only where N cores are free: on a busier machine
// its threads would share cores with other work, and the figure would tell
// of the machine, not of the module.
#pragma once

#include <string>
#include <vector>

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

// shortage_text says what a row of `threads` threads lacks: "needs 8 free
// cores, 5 free".
std::string shortage_text(int threads, size_t free);
