// The PKCS #11 modules under test, opened, and turned into contenders.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "p11_peer.h"
#include "workloads.h"

// Where the modules are; an empty path leaves a module out.
struct ModulePaths {
    std::string quorbellane;
    std::string withoutShaExtensions;  // Quorbellane built without them
    std::string sse2;                  // Quorbellane built with SSE2 SHA-1 at best
    std::string plainC;                // Quorbellane built with plain C SHA-1
    std::string baseline;              // Quorbellane as another commit builds it
    std::string softhsm;
    std::string p11KitTrust;
    std::string pin;                   // Quorbellane's user PIN
};

// The modules, opened, and what went wrong with them.
struct Peers {
    std::vector<std::unique_ptr<P11Peer>> list;
    std::vector<std::string> notes;
    std::string tokenDirectory;  // SoftHSMv2's, when the bench made one
};

// open_peers opens every module named in `paths`; with createToken it first
// makes SoftHSMv2 a token of its own (create_softhsm_token), otherwise it
// uses the one SOFTHSM2_CONF points at. A module that fails is left out
// with a note.
void open_peers(const ModulePaths& paths, bool createToken, Peers& peers);

// add_module_contenders makes each opened module a contender. With `check`
// the digests and Quorbellane's generator are first compared with their
// definitions, and a module whose bytes are wrong takes no part in those
// workloads. The three SHA-1 builds of Quorbellane run the SHA-1 stream
// workloads only, p11-kit's trust module the information calls and the
// lookup rows, SoftHSMv2 everything but the lookup rows. Load time runs
// `loadTimeProgram`.
void add_module_contenders(Peers& peers, const std::string& loadTimeProgram, bool check,
                           std::vector<Contender>& contenders);
