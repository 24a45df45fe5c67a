#include "session/login.h"

#include "session/pin_compare.h"

namespace {

CK_RV login_user(TokenState& token, const CK_UTF8CHAR* pPin, CK_ULONG ulPinLen) {
    PinRecord& pin = token.userPin;
    if (pin_locked(pin)) return CKR_PIN_LOCKED;
    if (pPin == nullptr && ulPinLen == pin_effective_length(pin)) return CKR_DATA_INVALID;
    spend_try(pin);
    if (CK_RV rv = compare_pin(pin, pPin, ulPinLen); rv != CKR_OK) return rv;
    restore_tries(pin);
    token.userLoggedIn.store(true, std::memory_order_release);
    return CKR_OK;
}

}  // namespace

CK_RV login(TokenState& token, CK_USER_TYPE userType, const CK_UTF8CHAR* pPin, CK_ULONG ulPinLen) {
    if (user_logged_in(token)) return CKR_USER_ALREADY_LOGGED_IN;
    if (ulPinLen < PIN_MIN_LEN || ulPinLen > PIN_MAX_LEN) return CKR_PIN_LEN_RANGE;
    if (userType == CKU_SO) return CKR_SESSION_READ_ONLY_EXISTS;
    if (userType == CKU_USER) return login_user(token, pPin, ulPinLen);
    return CKR_USER_TYPE_INVALID;
}

CK_RV logout(TokenState& token) {
    if (!user_logged_in(token)) return CKR_USER_NOT_LOGGED_IN;
    token.userLoggedIn.store(false, std::memory_order_release);
    return CKR_OK;
}

CK_RV init_pin() { return CKR_USER_NOT_LOGGED_IN; }

CK_RV set_pin() { return CKR_SESSION_READ_ONLY; }
