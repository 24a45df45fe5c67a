#include "module_contenders.h"

#include "p11_workloads.h"
#include "softhsm_token.h"

namespace {

Runner refusing(const std::string& why) {
    return [why](uint64_t) { return failed(why); };
}

}  // namespace

void open_peers(const ModulePaths& paths, bool createToken, Peers& peers) {
    struct Wanted {
        const std::string& name;
        const std::string& path;
        bool softhsm;
    };
    const Wanted wanted[] = {{Ours, paths.quorbellane, false},
                             {OursVector, paths.withoutShaExtensions, false},
                             {OursPortable, paths.plainC, false},
                             {SoftHsm, paths.softhsm, true}};
    for (const Wanted& w : wanted) {
        if (w.path.empty()) continue;
        std::string error, warning;
        if (w.softhsm && createToken && !create_softhsm_token(w.path, peers.tokenDirectory, error)) {
            peers.notes.push_back(w.name + " left out: its token could not be set up: " + error);
            continue;
        }
        auto peer = std::make_unique<P11Peer>(P11Peer{w.name, w.path});
        if (!open_peer(*peer, w.softhsm ? SoftHsmTokenLabel : "", w.softhsm ? SoftHsmUserPin : paths.pin, error,
                       warning)) {
            peers.notes.push_back(w.name + " left out: " + error);
            continue;
        }
        if (!warning.empty()) peers.notes.push_back(w.name + ": " + warning);
        peers.list.push_back(std::move(peer));
    }
}

void add_module_contenders(Peers& peers, const std::string& loadTimeProgram, bool check,
                           std::vector<Contender>& contenders) {
    for (auto& owned : peers.list) {
        P11Peer* peer = owned.get();
        std::string digestFault = check ? check_digests(*peer) : "";
        std::string randomFault = check && peer->name != SoftHsm ? check_random(*peer) : "";
        if (!digestFault.empty()) peers.notes.push_back(peer->name + ": digests left out: " + digestFault);
        if (!randomFault.empty()) peers.notes.push_back(peer->name + ": random numbers left out: " + randomFault);
        const bool sha1Only = peer->name == OursVector || peer->name == OursPortable;
        contenders.push_back({peer->name,
                              [=](const Workload& workload) -> Runner {
                                  const bool digest = workload.kind == Kind::digestStream ||
                                                      workload.kind == Kind::digestOnce;
                                  if (sha1Only && !(workload.kind == Kind::digestStream &&
                                                    workload.mechanism == Mechanism::sha1))
                                      return {};
                                  if (digest && !digestFault.empty()) return refusing(digestFault);
                                  if (workload.kind == Kind::random && !randomFault.empty())
                                      return refusing(randomFault);
                                  return p11_runner(*peer, workload, loadTimeProgram);
                              },
                              true});
    }
}
