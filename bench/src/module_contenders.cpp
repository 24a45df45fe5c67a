/*
 * Opens the configured PKCS #11 modules and wraps each one as a contender that hands out a runner
 * per workload. open_peers comes first and fills peers.list; add_module_contenders then walks that
 * list, optionally checks the output of the modules, and stores the results in the closures it
 * creates. Both append to peers.notes what was left out and why. The closures point into
 * peers.list, so the list's elements must outlive the contenders and their runners.
 */
#include "module_contenders.h"

#include "p11_workloads.h"
#include "softhsm_token.h"

namespace {

// The runner ignores its count and fails at once without calling the module, so its caller gets
// the reason instead of a time.
Runner refusing(const std::string& why) {
    return [why](uint64_t) { return failed(why); };
}

}  // namespace

void open_peers(const ModulePaths& paths, bool createToken, Peers& peers) {
    struct Wanted {
        const std::string& name;
        const std::string& path;
        bool softhsm;
        bool objects;  // logs in and finds the certificate
    };
    // Contenders later appear in this order, because peers.list is filled by walking the array.
    const Wanted wanted[] = {{Ours, paths.quorbellane, false, true},
                             {OursVector, paths.withoutShaExtensions, false, true},
                             {OursSse2, paths.sse2, false, true},
                             {OursPortable, paths.plainC, false, true},
                             {Baseline, paths.baseline, false, true},
                             {SoftHsm, paths.softhsm, true, true},
                             {P11KitTrust, paths.p11KitTrust, false, false}};
    for (const Wanted& w : wanted) {
        if (w.path.empty()) continue;
        std::string error, warning;
        // The token has to exist before open_peer runs, which looks for a slot by the token's
        // label.
        if (w.softhsm && createToken && !create_softhsm_token(w.path, peers.tokenDirectory, error)) {
            peers.notes.push_back(w.name + " left out: its token could not be set up: " + error);
            continue;
        }
        auto peer = std::make_unique<P11Peer>(P11Peer{w.name, w.path});
        // An empty label makes find_token_slot take the first slot that has a token.
        if (!open_peer(*peer, w.softhsm ? SoftHsmTokenLabel : "", w.objects, w.softhsm ? SoftHsmUserPin : paths.pin,
                       error, warning)) {
            peers.notes.push_back(w.name + " left out: " + error);
            continue;
        }
        if (!warning.empty()) peers.notes.push_back(w.name + ": " + warning);
        peers.list.push_back(std::move(peer));
    }
}

namespace {

// Which workloads a module takes part in.
bool takes_part(const std::string& name, const Workload& workload) {
    if (name == OursVector || name == OursSse2 || name == OursPortable)
        return workload.kind == Kind::digestStream && workload.mechanism == Mechanism::sha1;
    if (name == P11KitTrust)
        return workload.kind == Kind::getInfo || workload.kind == Kind::getSessionInfo ||
               workload.kind == Kind::getTokenInfo || workload.kind == Kind::debugLookup;
    if (name == SoftHsm) return workload.kind != Kind::debugLookup;
    // Ours and Baseline end up here and take part in each workload.
    return true;
}

}  // namespace

void add_module_contenders(Peers& peers, const std::string& loadTimeProgram, bool check,
                           std::vector<Contender>& contenders) {
    for (auto& owned : peers.list) {
        P11Peer* peer = owned.get();
        const bool token = peer->name != P11KitTrust;
        std::string digestFault = check && token ? check_digests(*peer) : "";
        // check_random expects one exact byte sequence from a given seed, which SoftHsm is not
        // held to.
        std::string randomFault = check && token && peer->name != SoftHsm ? check_random(*peer) : "";
        if (!digestFault.empty()) peers.notes.push_back(peer->name + ": digests left out: " + digestFault);
        if (!randomFault.empty()) peers.notes.push_back(peer->name + ": random numbers left out: " + randomFault);
        contenders.push_back({peer->name,
                              [=](const Workload& workload) -> Runner {
                                  // An empty runner means the module does not take part, unlike
                                  // refusing, whose runner reports a failure.
                                  if (!takes_part(peer->name, workload)) return {};
                                  const bool digest = workload.kind == Kind::digestStream ||
                                                      workload.kind == Kind::digestOnce;
                                  if (digest && !digestFault.empty()) return refusing(digestFault);
                                  if (workload.kind == Kind::random && !randomFault.empty())
                                      return refusing(randomFault);
                                  return p11_runner(*peer, workload, loadTimeProgram);
                              },
                              true});
    }
}
