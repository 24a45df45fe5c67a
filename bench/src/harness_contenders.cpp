/*
 * Opens copies of the bridge under different harness settings and offers them as contenders for
 * three kinds of small call. open_harness_peers copies the library, sets the environment variables
 * for one copy at a time and opens it; add_harness_contenders then wraps each opened peer in a
 * runner. The runners point to the peers, so the HarnessPeers must outlive the contenders and be
 * closed after the last row.
 */
#include "harness_contenders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "p11_workloads.h"
#include "scaling_workloads.h"

namespace {

// A null log or faults means that the variable is removed, not set to an empty text.
struct HarnessCopy {
    const std::string& name;
    const char* log;
    const char* faults;
};

// Rules for calls that the rows never make: each measured call goes through
// the harness, finds no rule of its own function and counts nothing.
constexpr const char* OtherCalls = "C_Login#1000=CKR_PIN_LOCKED,C_SignInit=CKR_DEVICE_ERROR,C_DigestUpdate#5-=48";

void set_or_unset(const char* name, const char* value) {
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

}  // namespace

bool harness_row(const Workload& workload) {
    return workload.kind == Kind::getInfo || workload.kind == Kind::getSessionInfo ||
           workload.kind == Kind::getAttributeValue;
}

void open_harness_peers(const std::string& bridge, const std::string& pin, HarnessPeers& peers,
                        std::vector<std::string>& notes) {
    std::error_code error;
    peers.directory = (std::filesystem::temp_directory_path() / ("quorbellane-bench-harness-" +
                                                                 std::to_string(getpid())))
                          .string();
    // A failure here is not reported at once: the copy below then fails as well and leaves its
    // note.
    std::filesystem::create_directories(peers.directory, error);
    const HarnessCopy copies[] = {{Bridge, nullptr, nullptr}, {BridgeLogged, "/dev/null", nullptr},
                                  {BridgeFaulted, nullptr, OtherCalls}};
    int number = 0;
    for (const HarnessCopy& copy : copies) {
        // The dynamic loader hands back the library already loaded when the same file is opened
        // again, so each setting needs a file of its own.
        const std::string path = peers.directory + "/bridge-" + std::to_string(++number) + ".so";
        if (!std::filesystem::copy_file(bridge, path, std::filesystem::copy_options::overwrite_existing, error)) {
            notes.push_back(copy.name + " left out: " + error.message());
            continue;
        }
        auto peer = std::make_unique<P11Peer>(P11Peer{copy.name, path});
        set_or_unset("QUORBELLANE_BRIDGE_LOG", copy.log);
        set_or_unset("QUORBELLANE_BRIDGE_FAULTS", copy.faults);
        std::string failure, warning;
        const bool opened = open_peer(*peer, "", true, pin, failure, warning);
        // Removed whether or not opening succeeded, so that neither the next copy nor a process
        // started later inherits them.
        unsetenv("QUORBELLANE_BRIDGE_LOG");
        unsetenv("QUORBELLANE_BRIDGE_FAULTS");
        if (!opened) {
            notes.push_back(copy.name + " left out: " + failure);
            continue;
        }
        if (!warning.empty()) notes.push_back(copy.name + ": " + warning);
        peers.list.push_back(std::move(peer));
    }
}

void add_harness_contenders(HarnessPeers& peers, const std::string& loadTimeProgram,
                            std::vector<Contender>& contenders) {
    for (auto& owned : peers.list) {
        // The lambda copies this plain pointer. The unique_ptr keeps the peer's address fixed even
        // when the list is moved.
        P11Peer* peer = owned.get();
        contenders.push_back({peer->name,
                              [=](const Workload& workload) -> Runner {
                                  if (!harness_row(workload)) return {};
                                  return p11_runner(*peer, workload, loadTimeProgram);
                              },
                              true});
    }
}

void close_harness_peers(HarnessPeers& peers) {
    // The libraries are closed before the directory that holds their files goes away.
    for (auto& peer : peers.list) close_peer(*peer);
    std::error_code ignored;
    if (!peers.directory.empty()) std::filesystem::remove_all(peers.directory, ignored);
}
