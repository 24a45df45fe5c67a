/*
 * Brings a PKCS #11 module from a file path to an open session and shuts it down again. open_peer
 * drives the sequence: load the library, initialise it, choose a slot, open a session, then
 * optionally log in and look up a certificate. Each step stores its result in the P11Peer, where
 * the next step and the later measurements read it. Failures up to the session stop the sequence
 * with an error, while login and certificate problems become a warning.
 */
#include "p11_peer.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

std::string rv_text(CK_RV rv) {
    // The codes the bench meets in practice; the rest in hex.
    switch (rv) {
        case CKR_OK: return "CKR_OK";
        case CKR_FUNCTION_NOT_SUPPORTED: return "CKR_FUNCTION_NOT_SUPPORTED";
        case CKR_FUNCTION_FAILED: return "CKR_FUNCTION_FAILED";
        case CKR_GENERAL_ERROR: return "CKR_GENERAL_ERROR";
        case CKR_ARGUMENTS_BAD: return "CKR_ARGUMENTS_BAD";
        case CKR_DATA_INVALID: return "CKR_DATA_INVALID";
        case CKR_MECHANISM_INVALID: return "CKR_MECHANISM_INVALID";
        case CKR_OPERATION_NOT_INITIALIZED: return "CKR_OPERATION_NOT_INITIALIZED";
        case CKR_PIN_INCORRECT: return "CKR_PIN_INCORRECT";
        case CKR_SESSION_HANDLE_INVALID: return "CKR_SESSION_HANDLE_INVALID";
        case CKR_STATE_UNSAVEABLE: return "CKR_STATE_UNSAVEABLE";
        case CKR_USER_NOT_LOGGED_IN: return "CKR_USER_NOT_LOGGED_IN";
        case CKR_CRYPTOKI_NOT_INITIALIZED: return "CKR_CRYPTOKI_NOT_INITIALIZED";
        default: {
            char hex[32];
            std::snprintf(hex, sizeof hex, "CKR 0x%lX", static_cast<unsigned long>(rv));
            return hex;
        }
    }
}

// Writes no terminating zero and cuts text that is too long. "abc" in a 32-byte field becomes
// three letters and 29 blanks.
void padded(CK_UTF8CHAR* field, size_t size, const std::string& text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

bool load_module(P11Peer& peer, std::string& error) {
    // A peer that already has its function list is not loaded a second time.
    if (peer.p11 != nullptr) return true;
    // RTLD_LOCAL keeps the symbols of several loaded modules apart, as they export the same C_
    // names. RTLD_NOW resolves functions here, so a missing symbol shows up as a load error and
    // not during a measurement.
    peer.library = dlopen(peer.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (peer.library == nullptr) {
        error = std::string("cannot load: ") + dlerror();
        return false;
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(peer.library, "C_GetFunctionList"));
    if (getFunctionList == nullptr || getFunctionList(&peer.p11) != CKR_OK || peer.p11 == nullptr) {
        error = "no function list";
        return false;
    }
    return true;
}

bool find_token_slot(P11Peer& peer, const std::string& tokenLabel, std::string& error) {
    CK_ULONG count = 0;
    // With a null list the call only reports the number of slots. If it succeeds with none, the
    // message carries CKR_OK.
    if (CK_RV rv = peer.p11->C_GetSlotList(CK_TRUE, nullptr, &count); rv != CKR_OK || count == 0) {
        error = "no slot with a token (" + rv_text(rv) + ")";
        return false;
    }
    std::vector<CK_SLOT_ID> slots(count);
    // count goes in as the capacity of the vector and comes back as the number of slots written.
    if (CK_RV rv = peer.p11->C_GetSlotList(CK_TRUE, slots.data(), &count); rv != CKR_OK) {
        error = "C_GetSlotList: " + rv_text(rv);
        return false;
    }
    if (tokenLabel.empty()) {
        peer.slot = slots[0];
        return true;
    }
    CK_UTF8CHAR wanted[32];
    padded(wanted, sizeof wanted, tokenLabel);
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info{};
        // Token labels are blank-padded without a terminator, so all 32 bytes are compared. A slot
        // whose token information cannot be read is passed over.
        if (peer.p11->C_GetTokenInfo(slots[i], &info) == CKR_OK && std::memcmp(info.label, wanted, 32) == 0) {
            peer.slot = slots[i];
            return true;
        }
    }
    error = "no token labelled " + tokenLabel;
    return false;
}

bool open_peer(P11Peer& peer, const std::string& tokenLabel, bool objects, const std::string& pin,
               std::string& error, std::string& warning) {
    if (!load_module(peer, error)) return false;
    // Null arguments tell the module that it will not be called from several threads at once.
    if (CK_RV rv = peer.p11->C_Initialize(nullptr); rv != CKR_OK) {
        error = "C_Initialize: " + rv_text(rv);
        return false;
    }
    if (CK_INFO info{}; peer.p11->C_GetInfo(&info) == CKR_OK) {
        std::string text(reinterpret_cast<const char*>(info.libraryDescription), sizeof info.libraryDescription);
        // For an all-blank text find_last_not_of gives npos, and adding 1 wraps to 0, so the whole
        // text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        peer.description = text + " " + std::to_string(info.libraryVersion.major) + "." +
                           std::to_string(info.libraryVersion.minor);
    }
    if (!find_token_slot(peer, tokenLabel, error)) return false;
    if (CK_RV rv = peer.p11->C_OpenSession(peer.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &peer.session);
        rv != CKR_OK) {
        error = "C_OpenSession: " + rv_text(rv);
        return false;
    }
    if (!objects) return true;
    // C_Login takes a non-const pointer, hence the copy of the PIN.
    std::vector<CK_UTF8CHAR> pinBytes(pin.begin(), pin.end());
    CK_RV rv = peer.p11->C_Login(peer.session, CKU_USER, pinBytes.data(), pinBytes.size());
    peer.loggedIn = rv == CKR_OK;
    // The search below still runs after a failed login, since public objects are visible without
    // one.
    if (!peer.loggedIn) warning = "C_Login: " + rv_text(rv);

    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE byClass{CKA_CLASS, &certificateClass, sizeof certificateClass};
    CK_ULONG found = 0;
    rv = peer.p11->C_FindObjectsInit(peer.session, &byClass, 1);
    if (rv == CKR_OK) {
        // At most one handle is asked for, so found ends as 0 or 1 and further certificates are
        // ignored.
        rv = peer.p11->C_FindObjects(peer.session, &peer.certificate, 1, &found);
        // Ends the search even when C_FindObjects failed; a session allows one active search, and
        // the next C_FindObjectsInit would be refused.
        peer.p11->C_FindObjectsFinal(peer.session);
    }
    if (rv != CKR_OK || found != 1) {
        // Zero is the mark that the object workloads test before they use the handle.
        peer.certificate = 0;
        warning += (warning.empty() ? "" : "; ") + std::string("no certificate found (") + rv_text(rv) + ")";
    }
    return true;
}

// The library stays loaded and p11 stays set, so a later load_module on this peer returns at once.
void close_peer(P11Peer& peer) {
    if (peer.p11 == nullptr) return;
    if (peer.loggedIn) peer.p11->C_Logout(peer.session);
    peer.p11->C_CloseSession(peer.session);
    peer.p11->C_Finalize(nullptr);
    peer.loggedIn = false;
}
