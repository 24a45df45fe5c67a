// The thread-scaling workloads: the same calls made by 1, 2, 4 and 8 threads
// at once, each thread on a session of its own and a core of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class ScalingKind {
    digestUpdates,      // C_DigestUpdate of `size` bytes with SHA-1, over and over
    getSessionInfo,
    getAttributeValue,  // one attribute of the certificate: its label
    random,             // C_GenerateRandom of `size` bytes
    search,             // C_FindObjectsInit with an empty template, C_FindObjects of up to 10, final
};

struct ScalingWorkload {
    ScalingKind kind;
    size_t size;
    std::string id;     // stable name, used by the helper process, --only and the plot
    std::string title;  // for the table
};

// The thread counts of every row, in table order.
constexpr int ScalingThreadCounts[] = {1, 2, 4, 8};
constexpr int MostScalingThreads = 8;

// scaling_catalogue lists the workloads in table order.
const std::vector<ScalingWorkload>& scaling_catalogue();
const ScalingWorkload* find_scaling_workload(const std::string& id);

// small_call tells whether a workload is one of the small calls, whose cost
// is mostly the call itself rather than the bytes it works on.
inline bool small_call(const ScalingWorkload& workload) {
    return workload.kind != ScalingKind::digestUpdates || workload.size <= 64;
}

// Contender names of the scaling rows as the tables show them, beside Ours
// (the token's module, one session, one thread) and SoftHsm.
inline const std::string Bridge = "Quorbellane bridge";
