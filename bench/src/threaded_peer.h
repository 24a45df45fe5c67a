// A PKCS #11 module opened for the thread-scaling rows: initialised with the
// operating system's locking where it serves threads, with a session for
// each thread, all logged in, and what the checked calls expect of them.
#pragma once

#include <string>
#include <vector>

#include "p11_peer.h"

struct ThreadedPeer {
    std::string key;   // how the helper's requests name it: module, bridge, softhsm
    std::string name;  // as the tables show it
    P11Peer peer;      // the library, its function list and the slot
    std::vector<CK_SESSION_HANDLE> sessions;      // one per thread
    std::vector<CK_OBJECT_HANDLE> certificates;   // found in each session
    CK_ULONG labelLength = 0;  // of the certificate's CKA_LABEL
    CK_ULONG searchFound = 0;  // what C_FindObjects of up to 10 finds with an empty template
    CK_STATE loggedInState = 0;
};

// open_threaded_peer loads peer.peer.path and initialises it, with
// CKF_OS_LOCKING_OK when `osLocking` (null arguments otherwise), opens
// `sessions` read-only sessions on the token labelled `tokenLabel` (the
// first token when empty), logs the user in with `pin` in the first (a
// login holds for every session), and finds the certificate and the
// expected answers in each. False with `error` set when any step fails; the
// module is then finalised again.
bool open_threaded_peer(ThreadedPeer& threaded, const std::string& tokenLabel, const std::string& pin,
                        bool osLocking, size_t sessions, std::string& error);

// close_threaded_peer logs out, closes the sessions and finalises.
void close_threaded_peer(ThreadedPeer& threaded);
