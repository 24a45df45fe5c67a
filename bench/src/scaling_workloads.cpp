/*
 * Holds the fixed table of scaling workloads and looks them up by id, the text that requests
 * carry.
 */
#include "scaling_workloads.h"

const std::vector<ScalingWorkload>& scaling_catalogue() {
    // Built once, at the first call, and never changed, so the pointers that find_scaling_workload
    // returns stay valid while the program runs.
    static const std::vector<ScalingWorkload> catalogue = {
        {ScalingKind::digestUpdates, 4096, "scaling-sha1-4096", "SHA-1, 4 KiB updates"},
        {ScalingKind::digestUpdates, 64, "scaling-sha1-64", "SHA-1, 64 B updates"},
        {ScalingKind::getSessionInfo, 0, "scaling-session-info", "C_GetSessionInfo"},
        {ScalingKind::getAttributeValue, 0, "scaling-attribute", "C_GetAttributeValue, one attribute"},
        {ScalingKind::random, 16, "scaling-random-16", "C_GenerateRandom, 16 B"},
        {ScalingKind::search, 0, "scaling-search", "Search: init (empty template), find 10, final"},
    };
    return catalogue;
}

// The id must match exactly; null means no such workload, which callers must check.
const ScalingWorkload* find_scaling_workload(const std::string& id) {
    for (const ScalingWorkload& workload : scaling_catalogue())
        if (workload.id == id) return &workload;
    return nullptr;
}
