// The helper process of the thread-scaling rows. It opens the modules for
// threads (the bridge and SoftHSMv2 with the operating system's locking,
// which neither takes without being asked, and the token's module as an
// application of one thread opens it), apart from the bench's own process,
// whose modules stay opened for one thread. The bench asks it for one timed
// run at a time and keeps the turns, the repetitions and the statistics.
#pragma once

#include <string>

// The module keys of the requests.
constexpr const char* ModuleKey = "module";
constexpr const char* BridgeKey = "bridge";
constexpr const char* SoftHsmKey = "softhsm";

struct ScalingModules {
    std::string quorbellane, bridge, softhsm;  // an empty path leaves a module out
    std::string pin;                           // Quorbellane's user PIN
};

// serve_scaling opens every module named, prints one line for each ("open
// KEY", or "left-out KEY TEXT"), then "ready", and answers each request
// line "run KEY WORKLOAD-ID SECONDS CPU,CPU,..." (one thread per CPU) with
// "rate CALLS-PER-SECOND" or "error TEXT", until end of input.
int serve_scaling(const ScalingModules& modules);
