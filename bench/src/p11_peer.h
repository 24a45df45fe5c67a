// A PKCS #11 module loaded by path, as an application loads it, with the
// read-only session that the measurements use.
#pragma once

#include <string>

#include "cryptoki.h"

struct P11Peer {
    std::string name;
    std::string path;
    void* library = nullptr;
    CK_FUNCTION_LIST_PTR p11 = nullptr;
    CK_SLOT_ID slot = 0;
    CK_SESSION_HANDLE session = 0;      // whatever C_OpenSession returned
    CK_OBJECT_HANDLE certificate = 0;   // found by class; 0 when the search failed
    bool loggedIn = false;
    std::string description{};          // from C_GetInfo: library description and version
};

// rv_text names a return code, or gives it in hex.
std::string rv_text(CK_RV rv);

// load_module dlopens the library and takes its function list; false with
// `error` set when either fails.
bool load_module(P11Peer& peer, std::string& error);

// find_token_slot sets peer.slot to the slot whose token has `tokenLabel`
// (compared blank-padded), or to the first slot with a token when the label
// is empty.
bool find_token_slot(P11Peer& peer, const std::string& tokenLabel, std::string& error);

// open_peer loads the module, initialises it, reads its description, picks
// the slot by find_token_slot, opens a read-only session and, with
// `objects`, logs the user in with `pin` and finds the certificate. Failing
// to log in or to find the certificate is reported through `warning` only:
// the workloads that need them then fail.
bool open_peer(P11Peer& peer, const std::string& tokenLabel, bool objects, const std::string& pin,
               std::string& error, std::string& warning);

// close_peer logs out, closes the session and finalises the module.
void close_peer(P11Peer& peer);

// padded fills a blank-padded Cryptoki text field.
void padded(CK_UTF8CHAR* field, size_t size, const std::string& text);
