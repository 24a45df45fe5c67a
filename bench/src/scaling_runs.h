// One timed run of a thread-scaling workload: every thread on its own
// session and its own core, a common start, a common stop.
#pragma once

#include <string>
#include <vector>

#include "scaling_workloads.h"
#include "threaded_peer.h"

struct RateResult {
    double callsPerSecond = 0;  // the total of all threads
    std::string error;          // why the run failed; empty when it did not
};

// run_threads runs `workload` on cpus.size() threads, thread i on session i
// of `peer` and pinned to cpus[i]. Each thread prepares its work (a digest
// is initialised), the threads pass a start gate together, call until one
// stop flag is raised `seconds` later, and then finish their work outside
// the timing. The total is the sum of each thread's calls divided by its
// own time between the gate and the stop. Every call's return code is
// checked, and so is what it answers: the session's slot and state, the
// label's length, the number of objects found; each thread digests data of
// its own, and its digest is compared with OpenSSL's of the same bytes. A
// search (init, find, final) counts as one call.
RateResult run_threads(ThreadedPeer& peer, const ScalingWorkload& workload, const std::vector<int>& cpus,
                       double seconds);
