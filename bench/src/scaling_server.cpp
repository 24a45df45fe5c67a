/*
 * Runs a request loop over stdin and stdout on top of a set of opened modules. serve_scaling tries
 * to open each module that has a path and keeps those that opened. It then passes each input line
 * to answer, which picks the workload by id and the module by key and has run_threads do the
 * timing. Requests are handled one after another, so two runs never overlap.
 */
#include "scaling_server.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "scaling_runs.h"
#include "softhsm_token.h"
#include "text_format.h"
#include "workloads.h"

namespace {

// The length of the list sets the thread count: "0,2,4" gives {0, 2, 4}, so three threads.
std::vector<int> cpu_list(const std::string& text) {
    std::vector<int> cpus;
    std::stringstream list(text);
    for (std::string cpu; std::getline(list, cpu, ',');) cpus.push_back(std::atoi(cpu.c_str()));
    return cpus;
}

std::string answer(std::vector<std::unique_ptr<ThreadedPeer>>& peers, const std::string& line) {
    std::istringstream request(line);
    std::string verb, key, id, cpus;
    double seconds = 0;
    // The CPU list is read as one word, so it must hold no spaces; a line with fewer than five
    // fields is refused here.
    if (!(request >> verb >> key >> id >> seconds >> cpus) || verb != "run") return "error unknown request";
    const ScalingWorkload* workload = find_scaling_workload(id);
    if (workload == nullptr) return "error no workload " + id;
    for (auto& peer : peers) {
        if (peer->key != key) continue;
        const RateResult result = run_threads(*peer, *workload, cpu_list(cpus), seconds);
        return result.error.empty() ? format("rate %.9g", result.callsPerSecond) : "error " + result.error;
    }
    return "error no module " + key;
}

}  // namespace

int serve_scaling(const ScalingModules& modules) {
    struct Wanted {
        const char* key;
        const std::string& name;
        const std::string& path;
        const std::string tokenLabel;
        const std::string pin;
        bool osLocking;
        size_t sessions;
    };
    // The last column bounds the CPUs a request may list, since thread i uses session i: one for
    // the first module, eight for the others.
    const Wanted wanted[] = {
        {ModuleKey, Ours, modules.quorbellane, "", modules.pin, false, 1},
        {BridgeKey, Bridge, modules.bridge, "", modules.pin, true, MostScalingThreads},
        {SoftHsmKey, SoftHsm, modules.softhsm, SoftHsmTokenLabel, SoftHsmUserPin, true, MostScalingThreads},
    };
    std::vector<std::unique_ptr<ThreadedPeer>> peers;
    for (const Wanted& w : wanted) {
        if (w.path.empty()) continue;
        auto peer = std::make_unique<ThreadedPeer>();
        peer->key = w.key;
        peer->name = w.name;
        peer->peer.name = w.name;
        peer->peer.path = w.path;
        std::string error;
        if (open_threaded_peer(*peer, w.tokenLabel, w.pin, w.osLocking, w.sessions, error)) {
            std::printf("open %s\n", w.key);
            peers.push_back(std::move(peer));
        } else {
            std::printf("left-out %s %s\n", w.key, error.c_str());
        }
    }
    std::printf("ready\n");
    // A pipe is fully buffered, so without the flush the reader would wait for a line still held
    // here.
    std::fflush(stdout);
    char line[512];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        std::printf("%s\n", answer(peers, line).c_str());
        std::fflush(stdout);
    }
    for (auto& peer : peers) close_threaded_peer(*peer);
    return 0;
}
