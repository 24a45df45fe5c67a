/*
 * Moves the session between its public and user states and keeps the PIN retry count. The state
 * set here decides which objects are visible.
 */
#include "session/login.h"

#include "frame/module_state.h"
#include "session/pin_compare.h"

namespace {

CK_RV login_user(PinRecord& pin, const CK_UTF8CHAR* pPin, CK_ULONG ulPinLen) {
    if (pin.triesLeft <= 0) return CKR_PIN_LOCKED;
    if (pPin == nullptr && ulPinLen == pin_effective_length(pin)) return CKR_DATA_INVALID;
    // The try is spent before the comparison, so an attempt that fails in
    // any way, or never returns, has already been counted.
    pin.triesLeft -= 1;
    if (CK_RV rv = compare_pin(pin, pPin, ulPinLen); rv != CKR_OK) return rv;
    // With a limit of 3, two wrong PINs leave 1 try; a right one spends it, then restores 3.
    pin.triesLeft = PIN_RETRY_LIMIT;
    moduleState.sessionInfo.state = CKS_RO_USER_FUNCTIONS;
    return CKR_OK;
}

}  // namespace

CK_RV login(CK_USER_TYPE userType, const CK_UTF8CHAR* pPin, CK_ULONG ulPinLen) {
    if (moduleState.sessionInfo.state == CKS_RO_USER_FUNCTIONS) return CKR_USER_ALREADY_LOGGED_IN;
    // The length is checked before the user type, so a Security Officer login with a PIN too short
    // or long gets CKR_PIN_LEN_RANGE, and no try is spent.
    if (ulPinLen < PIN_MIN_LEN || ulPinLen > PIN_MAX_LEN) return CKR_PIN_LEN_RANGE;
    if (userType == CKU_SO) return CKR_SESSION_READ_ONLY_EXISTS;
    if (userType == CKU_USER) return login_user(moduleState.userPin, pPin, ulPinLen);
    return CKR_USER_TYPE_INVALID;
}

CK_RV logout() {
    if (moduleState.sessionInfo.state == CKS_RO_PUBLIC_SESSION) return CKR_USER_NOT_LOGGED_IN;
    moduleState.sessionInfo.state = CKS_RO_PUBLIC_SESSION;
    return CKR_OK;
}

CK_RV init_pin() { return CKR_USER_NOT_LOGGED_IN; }

CK_RV set_pin() { return CKR_SESSION_READ_ONLY; }
