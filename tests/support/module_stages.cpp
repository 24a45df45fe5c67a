/*
 * Takes a loaded module up to a requested stage, one call after another, and reports the first
 * unexpected answer as text, where an empty string means success. The stages build on each other,
 * except that pinLocked branches off once the session is open and makes wrong logins in place of
 * the right one.
 */
#include "support/module_stages.h"

#include <cstdlib>
#include <vector>

#include "support/rv_names.h"

const char* stage_name(Stage stage) {
    switch (stage) {
        case Stage::loaded: return "Loaded";
        case Stage::initialized: return "Initialized";
        case Stage::sessionOpen: return "SessionOpen";
        case Stage::loggedIn: return "LoggedIn";
        case Stage::digestActive: return "DigestActive";
        case Stage::pinLocked: return "PinLocked";
    }
    return "Unknown";
}

void PrintTo(Stage stage, std::ostream* os) { *os << stage_name(stage); }

namespace {

// "" where the call answered as it should, otherwise what it answered.
std::string answer(const char* call, CK_RV rv, CK_RV expected = CKR_OK) {
    return rv == expected ? "" : std::string(call) + " answered " + rv_name(rv);
}

}  // namespace

std::string reach(CK_FUNCTION_LIST_PTR p11, Stage stage, CK_SESSION_HANDLE* session) {
    CK_SESSION_HANDLE opened = 0;
    // Callers that do not need the handle may pass null; the later calls still need it, so it goes
    // to a local.
    if (session == nullptr) session = &opened;
    if (stage == Stage::loaded) return "";
    std::string wrong = answer("C_Initialize", p11->C_Initialize(nullptr));
    if (!wrong.empty() || stage == Stage::initialized) return wrong;
    wrong = answer("C_OpenSession", p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, session));
    if (!wrong.empty() || stage == Stage::sessionOpen) return wrong;
    // Leaves before the correct login; each of the three attempts must answer CKR_PIN_INCORRECT.
    if (stage == Stage::pinLocked) return wrong_logins(p11, *session, 3);
    wrong = answer("C_Login", login_user(p11, *session));
    if (!wrong.empty() || stage == Stage::loggedIn) return wrong;
    // Only digestActive gets this far. The digest is fed but not finished, so the operation stays
    // active.
    CK_MECHANISM md5{CKM_MD5, nullptr, 0};
    wrong = answer("C_DigestInit", p11->C_DigestInit(*session, &md5));
    if (!wrong.empty()) return wrong;
    CK_BYTE abc[] = {'a', 'b', 'c'};
    return answer("C_DigestUpdate", p11->C_DigestUpdate(*session, abc, sizeof abc));
}

std::string default_user_pin() { return QUORBELLANE_DEFAULT_USER_PIN; }

std::string user_pin() {
    if (const char* pin = std::getenv("QUORBELLANE_USER_PIN")) return pin;
    return default_user_pin();
}

CK_RV login(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, std::string_view pin, CK_USER_TYPE user) {
    // A copy, since the parameter is not const; never empty, so never null.
    std::vector<CK_UTF8CHAR> bytes(pin.begin(), pin.end());
    // The added zero is not counted in the length passed below.
    bytes.push_back(0);
    return p11->C_Login(session, user, bytes.data(), static_cast<CK_ULONG>(pin.size()));
}

CK_RV login_user(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) { return login(p11, session, user_pin()); }

std::string wrong_pin() {
    std::string pin = user_pin();
    // Flipping the lowest bit keeps the length and always changes the PIN: a final '4' becomes
    // '5'. The PIN must not be empty.
    pin.back() = static_cast<char>(pin.back() ^ 0x01);
    return pin;
}

std::string wrong_logins(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, int count) {
    for (int i = 0; i < count; ++i) {
        std::string wrong = answer("C_Login with a wrong PIN", login(p11, session, wrong_pin()), CKR_PIN_INCORRECT);
        if (!wrong.empty()) return wrong;
    }
    return "";
}
