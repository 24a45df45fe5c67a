#include "token/token_info.h"

#include <cstdint>

#include "base/padded_text.h"
#include "token/list_output.h"
#include "token/utc_time.h"

namespace {

constexpr CK_SLOT_ID SlotList[] = {0};

constexpr CK_SLOT_INFO make_slot_image() {
    CK_SLOT_INFO info{};
    pad_copy(info.slotDescription, "Quorbellane software slot");
    pad_copy(info.manufacturerID, "Ostravel Proving Bureau");
    info.flags = CKF_TOKEN_PRESENT;
    info.hardwareVersion = {0, 0};
    info.firmwareVersion = {1, 0};
    return info;
}

constexpr CK_TOKEN_INFO make_token_image() {
    CK_TOKEN_INFO info{};
    pad_copy(info.label, "Quorbellane");
    pad_copy(info.manufacturerID, "Ostravel Proving Bureau");
    pad_copy(info.model, "Soft");
    pad_copy(info.serialNumber, "0000000000000000");
    info.flags = CKF_RNG | CKF_WRITE_PROTECTED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED |
                 CKF_RESTORE_KEY_NOT_NEEDED | CKF_CLOCK_ON_TOKEN | CKF_TOKEN_INITIALIZED;
    info.ulMaxSessionCount = 1;
    // The count for a closed session; get_token_info raises it to 1 in the caller's copy while one
    // is open.
    info.ulSessionCount = 0;
    info.ulMaxRwSessionCount = 1;
    info.ulRwSessionCount = 0;
    info.ulMaxPinLen = PIN_MAX_LEN;
    info.ulMinPinLen = PIN_MIN_LEN;
    info.ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info.ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info.ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info.ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info.hardwareVersion = {0, 0};
    info.firmwareVersion = {0, 0};
    // A placeholder that format_utc_time overwrites in the caller's copy.
    pad_copy(info.utcTime, "0000000000000000");
    return info;
}

constexpr CK_SLOT_INFO SlotImage = make_slot_image();
constexpr CK_TOKEN_INFO TokenImage = make_token_image();

// Pins the constant bits at build time: 0xF for the first four flags, 0x20 and 0x40 for the
// restore-key and clock bits, 0x400 for the initialized token.
static_assert(TokenImage.flags == 0x46F);

}  // namespace

CK_RV get_slot_list(CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
    return copy_list(SlotList, pSlotList, pulCount);
}

CK_RV get_slot_info(CK_SLOT_INFO_PTR pInfo) {
    if (pInfo == nullptr) return CKR_DATA_INVALID;
    *pInfo = SlotImage;
    return CKR_OK;
}

CK_RV get_token_info(const TokenState& token, CK_TOKEN_INFO_PTR pInfo) {
    if (pInfo == nullptr) return CKR_DATA_INVALID;
    *pInfo = TokenImage;
    pInfo->ulSessionCount = open_session_count(token);
    format_utc_time(pInfo->utcTime);
    pInfo->flags |= pin_state_flags(token.userPin);
    return CKR_OK;
}

CK_RV init_token() { return CKR_TOKEN_WRITE_PROTECTED; }
