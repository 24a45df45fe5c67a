// The bridge's harness for testing hosts, measured on small calls: the
// bridge as it serves every host, beside copies of it initialised with the
// call log on and with fault rules that name other calls, so that a row
// shows what each costs a call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "p11_peer.h"
#include "workloads.h"

// The contenders' names as the tables show them; the bridge without a
// harness is the scaling rows' Bridge.
inline const std::string BridgeLogged = "Quorbellane bridge, call log";
inline const std::string BridgeFaulted = "Quorbellane bridge, faults on other calls";

struct HarnessPeers {
    std::string directory;  // where the copies of the bridge are, removed by close_harness_peers
    std::vector<std::unique_ptr<P11Peer>> list;
};

// open_harness_peers opens the bridge three times, each from a copy of its
// own so that each is a library of its own: without a harness, with the
// call log written to /dev/null (the line made and written, without a file
// system's work), and with rules for calls that the rows do not make. The
// harness's variables are set for each C_Initialize alone. A copy that
// fails is left out with a note.
void open_harness_peers(const std::string& bridge, const std::string& pin, HarnessPeers& peers,
                        std::vector<std::string>& notes);

// add_harness_contenders makes each opened copy a contender in the rows of
// small calls: C_GetInfo, C_GetSessionInfo and one C_GetAttributeValue.
void add_harness_contenders(HarnessPeers& peers, const std::string& loadTimeProgram,
                            std::vector<Contender>& contenders);

// harness_row tells whether a row is one that the harness's contenders run.
bool harness_row(const Workload& workload);

void close_harness_peers(HarnessPeers& peers);
