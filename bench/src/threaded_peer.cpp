/*
 * Brings a module to the state the timed runs need and takes it down again. open_threaded_peer
 * loads and initialises it, opens the sessions, logs in once, and then has find_expected record in
 * each session the figures that later calls are checked against. The first failing step leaves its
 * text in the error string and stops the rest.
 */
#include "threaded_peer.h"

namespace {

bool check(CK_RV rv, const char* call, std::string& error) {
    if (rv == CKR_OK) return true;
    error = std::string(call) + ": " + rv_text(rv);
    return false;
}

// Finds the certificate by class and counts what an empty template finds, as
// the search workload does, in one session.
bool find_expected(ThreadedPeer& threaded, CK_SESSION_HANDLE session, std::string& error) {
    CK_FUNCTION_LIST_PTR p11 = threaded.peer.p11;
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE byClass{CKA_CLASS, &certificateClass, sizeof certificateClass};
    CK_OBJECT_HANDLE certificate = 0;
    CK_ULONG found = 0;
    if (!check(p11->C_FindObjectsInit(session, &byClass, 1), "C_FindObjectsInit", error)) return false;
    CK_RV rv = p11->C_FindObjects(session, &certificate, 1, &found);
    // Called before either code is checked, so that a failed find still ends the search; one left
    // active would make the session refuse the next C_FindObjectsInit.
    const CK_RV finalRv = p11->C_FindObjectsFinal(session);
    if (!check(rv, "C_FindObjects", error) || !check(finalRv, "C_FindObjectsFinal", error)) return false;
    if (found != 1) {
        error = "no certificate found";
        return false;
    }
    // Added before the comparison below, so a size of 1 there means the first session, whose
    // figures have nothing to be compared with yet.
    threaded.certificates.push_back(certificate);

    // A null value pointer asks for the length alone, which the call writes to ulValueLen.
    CK_ATTRIBUTE label{CKA_LABEL, nullptr, 0};
    if (!check(p11->C_GetAttributeValue(session, certificate, &label, 1), "C_GetAttributeValue", error))
        return false;
    // The count of 0 passed with it makes the template empty; the attribute only supplies an
    // address that is not null.
    CK_ATTRIBUTE emptyTemplate{CKA_CLASS, nullptr, 0};
    CK_OBJECT_HANDLE objects[10];
    CK_ULONG count = 0;
    if (!check(p11->C_FindObjectsInit(session, &emptyTemplate, 0), "C_FindObjectsInit", error)) return false;
    // The count stops at 10: a token with 25 visible objects gives 10 here.
    rv = p11->C_FindObjects(session, objects, 10, &count);
    if (!check(p11->C_FindObjectsFinal(session), "C_FindObjectsFinal", error) ||
        !check(rv, "C_FindObjects", error))
        return false;
    CK_SESSION_INFO info{};
    if (!check(p11->C_GetSessionInfo(session, &info), "C_GetSessionInfo", error)) return false;
    // Every session must give the same answers, or the checks of the timed
    // calls would hold a thread to another session's figures.
    if (threaded.certificates.size() > 1 &&
        (label.ulValueLen != threaded.labelLength || count != threaded.searchFound ||
         info.state != threaded.loggedInState)) {
        error = "the sessions answer differently";
        return false;
    }
    threaded.labelLength = label.ulValueLen;
    threaded.searchFound = count;
    threaded.loggedInState = info.state;
    return true;
}

}  // namespace

bool open_threaded_peer(ThreadedPeer& threaded, const std::string& tokenLabel, const std::string& pin,
                        bool osLocking, size_t sessions, std::string& error) {
    P11Peer& peer = threaded.peer;
    if (!load_module(peer, error)) return false;
    CK_C_INITIALIZE_ARGS arguments{};
    arguments.flags = CKF_OS_LOCKING_OK;
    if (!check(peer.p11->C_Initialize(osLocking ? &arguments : nullptr), "C_Initialize", error)) return false;
    bool ok = find_token_slot(peer, tokenLabel, error);
    for (size_t i = 0; ok && i < sessions; ++i) {
        CK_SESSION_HANDLE session = 0;
        ok = check(peer.p11->C_OpenSession(peer.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session),
                   "C_OpenSession", error);
        if (ok) threaded.sessions.push_back(session);
    }
    // Login goes through sessions[0], so the caller must ask for at least one session.
    if (ok) {
        // C_Login takes a pointer to bytes that are not const, hence the copy of the PIN.
        std::vector<CK_UTF8CHAR> pinBytes(pin.begin(), pin.end());
        ok = check(peer.p11->C_Login(threaded.sessions[0], CKU_USER, pinBytes.data(), pinBytes.size()), "C_Login",
                   error);
        peer.loggedIn = ok;
    }
    // Runs after the login, because the session state it records, and the objects a search can
    // see, depend on being logged in.
    for (size_t i = 0; ok && i < threaded.sessions.size(); ++i) ok = find_expected(threaded, threaded.sessions[i], error);
    if (!ok) close_threaded_peer(threaded);
    return ok;
}

void close_threaded_peer(ThreadedPeer& threaded) {
    P11Peer& peer = threaded.peer;
    if (peer.p11 == nullptr) return;
    // Logging out needs a session that is still open, so it comes before the closing loop; one
    // call serves all sessions, as they share the login.
    if (peer.loggedIn && !threaded.sessions.empty()) peer.p11->C_Logout(threaded.sessions[0]);
    for (CK_SESSION_HANDLE session : threaded.sessions) peer.p11->C_CloseSession(session);
    peer.p11->C_Finalize(nullptr);
    peer.loggedIn = false;
    threaded.sessions.clear();
    threaded.certificates.clear();
}
