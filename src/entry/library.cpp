#include "entry/library.h"

#include "base/padded_text.h"
#include "entry/initialize_args.h"
#include "entry/revision.h"
#include "session/pin_setting.h"
#include "session/session.h"
#include "state/served_calls.h"

namespace {

CK_RV check_initialize_args(const CK_C_INITIALIZE_ARGS& args, LockingRequests locking) {
    if (args.pReserved != nullptr) return CKR_ARGUMENTS_BAD;
    // The module takes no locks, so it cannot honour any request for them.
    if (locking == LockingRequests::refused && asks_for_locking(args)) return CKR_CANT_LOCK;
    return CKR_OK;
}

constexpr size_t REVISION_PREFIX_LENGTH = 11;  // "$Revision: "

struct RevisionNumbers {
    bool ok;
    int major;
    int minor;
};

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one "%d" the way the C library's formatted input does: blanks
// skipped, an optional sign, at least one digit.
constexpr bool read_int(const char*& text, int& value) {
    while (is_space(*text)) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return false;
    value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
    if (negative) value = -value;
    return true;
}

// The library version as "%d.%d" reads it from the revision text. The text
// is a constant, so it is read once, by the compiler, and C_GetInfo has no
// failure left to report.
constexpr RevisionNumbers read_revision(const char* text) {
    RevisionNumbers numbers{false, 0, 0};
    if (!read_int(text, numbers.major) || *text++ != '.' || !read_int(text, numbers.minor)) return numbers;
    numbers.ok = true;
    return numbers;
}

constexpr RevisionNumbers Revision = read_revision(RevisionKeyword + REVISION_PREFIX_LENGTH);
static_assert(Revision.ok, "the revision text gives no library version");

constexpr CK_INFO make_info_image() {
    CK_INFO info{};
    info.cryptokiVersion = {2, 10};
    pad_copy(info.manufacturerID, "Ostravel Proving Bureau");
    info.flags = 0;
    pad_copy(info.libraryDescription, "Quorbellane");
    // The low 8 bits of each number.
    info.libraryVersion = {static_cast<CK_BYTE>(Revision.major & 0xFF), static_cast<CK_BYTE>(Revision.minor & 0xFF)};
    return info;
}

constexpr CK_INFO InfoImage = make_info_image();

}  // namespace

CK_RV initialize_library(TokenState& token, CK_VOID_PTR pInitArgs, LockingRequests locking) {
    if (token_initialized(token)) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (pInitArgs != nullptr) {
        const auto& args = *static_cast<const CK_C_INITIALIZE_ARGS*>(pInitArgs);
        if (CK_RV rv = check_initialize_args(args, locking); rv != CKR_OK) return rv;
    }
    if (CK_RV rv = load_pin_setting(token.userPin); rv != CKR_OK) return rv;
    close_every_session(token);
    token.initialized.store(true, std::memory_order_release);
    return CKR_OK;
}

CK_RV finalize_library(TokenState& token, CK_VOID_PTR pReserved) {
    if (pReserved != nullptr) return CKR_ARGUMENTS_BAD;
    token.initialized.store(false, std::memory_order_release);
    return CKR_OK;
}

CK_RV get_library_info(CK_INFO_PTR pInfo) {
    if (pInfo == nullptr) return CKR_DATA_INVALID;
    *pInfo = InfoImage;
    return CKR_OK;
}

CK_RV served::C_Initialize(TokenState& token, CK_VOID_PTR pInitArgs) {
    return initialize_library(token, pInitArgs, LockingRequests::refused);
}

CK_RV served::C_Finalize(TokenState& token, CK_VOID_PTR pReserved) { return finalize_library(token, pReserved); }

CK_RV served::C_GetInfo(TokenState&, CK_INFO_PTR pInfo) { return get_library_info(pInfo); }
