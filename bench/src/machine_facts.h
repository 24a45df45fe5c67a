// What the run itself finds out about the machine it runs on, for the head of
// the results: nothing there is written by hand.
#pragma once

#include <map>
#include <string>
#include <vector>

struct MachineFacts {
    std::string cpu;       // model name, and the vendor's family, model and stepping
    std::string flags;     // the instruction set extensions that matter here, present and missing
    bool virtualMachine = false;
    long onlineCpus = 0;
    std::string system;    // kernel and C library
    std::string compiler;  // the bench's own
};

MachineFacts read_machine_facts();

// cpuid_features lists the extensions that matter here as CPUID shows them
// to this process (valgrind shows its own CPU, not the machine's); empty
// outside x86.
std::vector<std::string> cpuid_features();

// compilers_of reads the compilers named in an ELF file's .comment section,
// or "unknown".
std::string compilers_of(const std::string& path);

// Busy and total clock ticks of each CPU so far, and the load average.
struct LoadSample {
    double loadAverage = -1;
    std::map<int, std::pair<unsigned long long, unsigned long long>> ticks;  // cpu: busy, total
};

LoadSample sample_load();

// describe_load tells how busy the machine was between two samples: the load
// averages, the busy share of all CPUs and that of the bench's CPU (-1 for
// none).
std::string describe_load(const LoadSample& before, const LoadSample& after, int benchCpu);
