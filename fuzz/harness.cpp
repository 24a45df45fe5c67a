#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module/module_state.h"

namespace {

constexpr uint8_t OutputPattern = 0xCB;

// The codes of PKCS #11 that the token's calls are documented to give.
constexpr CK_RV KnownCodes[] = {
    CKR_OK,
    CKR_SLOT_ID_INVALID,
    CKR_GENERAL_ERROR,
    CKR_FUNCTION_FAILED,
    CKR_ARGUMENTS_BAD,
    CKR_NO_EVENT,
    CKR_CANT_LOCK,
    CKR_ATTRIBUTE_SENSITIVE,
    CKR_ATTRIBUTE_TYPE_INVALID,
    CKR_DATA_INVALID,
    CKR_FUNCTION_NOT_PARALLEL,
    CKR_FUNCTION_NOT_SUPPORTED,
    CKR_KEY_NOT_NEEDED,
    CKR_MECHANISM_INVALID,
    CKR_OBJECT_HANDLE_INVALID,
    CKR_OPERATION_NOT_INITIALIZED,
    CKR_PIN_INCORRECT,
    CKR_PIN_LEN_RANGE,
    CKR_PIN_LOCKED,
    CKR_SESSION_CLOSED,
    CKR_SESSION_HANDLE_INVALID,
    CKR_SESSION_PARALLEL_NOT_SUPPORTED,
    CKR_SESSION_READ_ONLY,
    CKR_SESSION_EXISTS,
    CKR_SESSION_READ_ONLY_EXISTS,
    CKR_TOKEN_WRITE_PROTECTED,
    CKR_USER_ALREADY_LOGGED_IN,
    CKR_USER_NOT_LOGGED_IN,
    CKR_USER_TYPE_INVALID,
    CKR_BUFFER_TOO_SMALL,
    CKR_SAVED_STATE_INVALID,
    CKR_CRYPTOKI_NOT_INITIALIZED,
    CKR_CRYPTOKI_ALREADY_INITIALIZED,
};

ModuleState loadValues;

}  // namespace

CK_FUNCTION_LIST_PTR module_functions() {
    static CK_FUNCTION_LIST_PTR list = nullptr;
    if (list == nullptr) {
        unsetenv("DEBUG");
        if (C_GetFunctionList(&list) != CKR_OK || list == nullptr) fuzz_fail("C_GetFunctionList", "no list", 0);
        // One C_Initialize reads the PIN setting, as the first one after a
        // load does; C_Finalize then leaves every other field at its load value.
        if (list->C_Initialize(nullptr) != CKR_OK || list->C_Finalize(nullptr) != CKR_OK) {
            fuzz_fail("C_Initialize", "the module does not start", 0);
        }
        loadValues = moduleState;
    }
    return list;
}

void reset_module() {
    module_functions();
    moduleState = loadValues;
}

const std::string& fuzz_user_pin() {
    static const std::string pin = [] {
        const char* text = std::getenv("QUORBELLANE_USER_PIN");
        return std::string(text != nullptr ? text : QUORBELLANE_DEFAULT_USER_PIN);
    }();
    return pin;
}

CK_RV login_user(CK_FUNCTION_LIST_PTR p11) {
    std::vector<CK_UTF8CHAR> pin(fuzz_user_pin().begin(), fuzz_user_pin().end());
    return p11->C_Login(0, CKU_USER, pin.data(), static_cast<CK_ULONG>(pin.size()));
}

void open_session(CK_FUNCTION_LIST_PTR p11, bool login) {
    if (p11->C_Initialize(nullptr) != CKR_OK) fuzz_fail("C_Initialize", "refused", 0);
    CK_SESSION_HANDLE session = 0;
    if (p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
        fuzz_fail("C_OpenSession", "refused", 0);
    }
    if (login && login_user(p11) != CKR_OK) fuzz_fail("C_Login", "refused the user PIN", 0);
}

void fuzz_fail(const char* call, const char* what, CK_RV rv) {
    std::fprintf(stderr, "FUZZ FAILURE in %s: %s (return code 0x%lX)\n", call, what, static_cast<unsigned long>(rv));
    std::abort();
}

bool is_known_code(CK_RV rv) {
    for (CK_RV known : KnownCodes) {
        if (known == rv) return true;
    }
    return false;
}

void check_search_results(const CK_OBJECT_HANDLE* handles, CK_ULONG count, CK_ULONG max,
                          std::vector<CK_ULONG>& seen) {
    if (count > max) fuzz_fail("C_FindObjects", "more handles than the maximum", 0);
    for (CK_ULONG i = 0; i < count; ++i) {
        if (handles[i] < 1 || handles[i] > 4) fuzz_fail("C_FindObjects", "a handle that names no object", 0);
        for (CK_ULONG earlier : seen) {
            if (earlier == handles[i]) fuzz_fail("C_FindObjects", "a handle returned twice in one search", 0);
        }
        seen.push_back(handles[i]);
    }
}

uint8_t* Buffers::add(size_t size, Role role, FuzzInput* content) {
    Block block{std::make_unique<uint8_t[]>(size), size, {}, role};
    if (content != nullptr) {
        content->bytes(block.bytes.get(), size);
    } else {
        std::memset(block.bytes.get(), OutputPattern, size);
    }
    block.expected.assign(block.bytes.get(), block.bytes.get() + size);
    blocks_.push_back(std::move(block));
    return blocks_.back().bytes.get();
}

uint8_t* Buffers::add_copy(const void* source, size_t size, Role role) {
    uint8_t* bytes = add(size, role);
    if (size > 0) std::memcpy(bytes, source, size);
    blocks_.back().expected.assign(bytes, bytes + size);
    return bytes;
}

CK_ULONG_PTR Buffers::add_length(bool null, CK_ULONG value) {
    if (null) return nullptr;
    return reinterpret_cast<CK_ULONG_PTR>(add_copy(&value, sizeof value, Role::output));
}

uint8_t* Buffers::sized(FuzzInput& in, bool null, Role role, CK_ULONG& length, bool fromInput) {
    const uint64_t wanted = in.word();
    length = static_cast<CK_ULONG>(wanted);
    if (null || wanted > MAX_BUFFER) return nullptr;
    return add(static_cast<size_t>(wanted), role, fromInput ? &in : nullptr);
}

CK_ATTRIBUTE_PTR Buffers::attribute_template(FuzzInput& in, CK_ULONG count, Role valueRole) {
    std::vector<CK_ATTRIBUTE> entries(count);
    for (CK_ATTRIBUTE& entry : entries) {
        entry.type = static_cast<CK_ATTRIBUTE_TYPE>(in.word());
        const bool null = (in.byte() & 0x07) == 0x07;
        entry.pValue = sized(in, null, valueRole, entry.ulValueLen, valueRole == Role::input);
    }
    return reinterpret_cast<CK_ATTRIBUTE_PTR>(add_copy(entries.data(), count * sizeof(CK_ATTRIBUTE), valueRole));
}

CK_MECHANISM_PTR Buffers::mechanism(FuzzInput& in) {
    CK_MECHANISM mechanism{};
    mechanism.mechanism = static_cast<CK_MECHANISM_TYPE>(in.word());
    const bool null = (in.byte() & 0x01) == 0;
    mechanism.pParameter = sized(in, null, Role::input, mechanism.ulParameterLen, true);
    return reinterpret_cast<CK_MECHANISM_PTR>(add_copy(&mechanism, sizeof mechanism, Role::input));
}

void Buffers::check(const char* call, CK_RV rv, bool outputsToo) const {
    for (const Block& block : blocks_) {
        if (block.role == Role::output && !outputsToo) continue;
        if (block.size > 0 && std::memcmp(block.bytes.get(), block.expected.data(), block.size) != 0) {
            fuzz_fail(call, block.role == Role::input ? "an input argument was written" : "an error wrote an output", rv);
        }
    }
}

void check_answer(CK_FUNCTION_LIST_PTR p11, const char* call, CK_RV rv, const Buffers& buffers,
                  const ObservableState& before, Leeway leeway) {
    if (!is_known_code(rv)) fuzz_fail(call, "a return code the token never gives", rv);
    const bool error = rv != CKR_OK;
    buffers.check(call, rv, error && !leeway.writesOutputs && rv != CKR_BUFFER_TOO_SMALL);
    if (error && !leeway.changesState && !(before == observe(p11))) fuzz_fail(call, "an error changed the state", rv);
}
