// Keeps the bench and its helper processes on one CPU, so that every
// contender meets the same neighbours on a shared machine.
#pragma once

#include <vector>

// usable_cpus lists the CPUs that this process may run on, as its affinity
// allows them before pin_to_quiet_cpu narrows it: the thread-scaling rows
// spread over these.
std::vector<int> usable_cpus();

// pin_to_quiet_cpu moves this process to the CPU that was the least busy
// over a short look at /proc/stat (children started later inherit it) and
// returns its number, or -1 when it could not.
int pin_to_quiet_cpu();
