/*
 * Joins two compile-time tables by function name: the calls generated from the Cryptoki header,
 * and the tests' own list of order and guards. A static_assert checks that they agree, which is
 * what lets all_calls dereference its lookups without a test for null. The joined rows are built
 * once, on first use, and calls_with copies a selection from them, while call_index searches the
 * tests' list directly. The parameter text that pointer_parameters takes apart is the header's own
 * declaration, turned into a string by the macro.
 */
#include "support/all_calls.h"

#include <iterator>
#include <type_traits>

namespace {

// Calls function with id as its first argument where that is a CK_ULONG (a
// slot ID, a session handle or flags) and zero or null everywhere else.
template <typename First, typename... Rest>
CK_RV call_with_nulls(CK_RV(CK_CALL* function)(First, Rest...), CK_ULONG id) {
    // The branch must be settled at compile time, since passing id where First is a pointer type
    // would not compile. The Cryptoki types for slot IDs, session handles and flags are aliases of
    // CK_ULONG and so match here.
    if constexpr (std::is_same_v<First, CK_ULONG>) {
        return function(id, Rest{}...);
    } else {
        return function(First{}, Rest{}...);
    }
}

struct Declared {
    const char* name;
    const char* parameters;
    // A captureless lambda, which converts to a plain function pointer. It fetches the function
    // from p11 when called, so the table is bound to no particular module.
    CK_RV (*call)(CK_FUNCTION_LIST_PTR p11, CK_ULONG id);
};

// Every function as the Cryptoki header declares it.
constexpr Declared DeclaredCalls[] = {
#define CK_FUNCTION(name, parameters, arguments) \
    {#name, #parameters, [](CK_FUNCTION_LIST_PTR p11, CK_ULONG id) { return call_with_nulls(p11->name, id); }},
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};

// Without CKF_DONT_BLOCK the call waits for ever, by design.
CK_RV wait_without_blocking(CK_FUNCTION_LIST_PTR p11, CK_ULONG) {
    // The generated call would pass id as the flags, because CK_FLAGS is a CK_ULONG too; here id
    // is ignored and the flag is fixed.
    return p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, nullptr, nullptr);
}

struct Expected {
    const char* name;
    Guard guard;
    // Null means that the generated call is used; only C_WaitForSlotEvent replaces it.
    CK_RV (*call)(CK_FUNCTION_LIST_PTR p11, CK_ULONG id) = nullptr;  // in place of the declared call
};

// The tests' own list: the standard's order and the guard of each function.
constexpr Expected Functions[] = {
    {"C_Initialize", Guard::none},
    {"C_Finalize", Guard::module},
    {"C_GetInfo", Guard::module},
    {"C_GetFunctionList", Guard::none},

    {"C_GetSlotList", Guard::module},
    {"C_GetSlotInfo", Guard::slot},
    {"C_GetTokenInfo", Guard::slot},
    {"C_GetMechanismList", Guard::slot},
    {"C_GetMechanismInfo", Guard::slot},
    {"C_InitToken", Guard::slot},
    {"C_InitPIN", Guard::session},
    {"C_SetPIN", Guard::session},

    {"C_OpenSession", Guard::slot},
    {"C_CloseSession", Guard::session},
    {"C_CloseAllSessions", Guard::slot},
    {"C_GetSessionInfo", Guard::session},
    {"C_GetOperationState", Guard::session},
    {"C_SetOperationState", Guard::session},
    {"C_Login", Guard::session},
    {"C_Logout", Guard::session},

    {"C_CreateObject", Guard::session},
    {"C_CopyObject", Guard::session},
    {"C_DestroyObject", Guard::session},
    {"C_GetObjectSize", Guard::session},
    {"C_GetAttributeValue", Guard::session},
    {"C_SetAttributeValue", Guard::session},
    {"C_FindObjectsInit", Guard::session},
    {"C_FindObjects", Guard::session},
    {"C_FindObjectsFinal", Guard::session},

    {"C_EncryptInit", Guard::session},
    {"C_Encrypt", Guard::session},
    {"C_EncryptUpdate", Guard::session},
    {"C_EncryptFinal", Guard::session},
    {"C_DecryptInit", Guard::session},
    {"C_Decrypt", Guard::session},
    {"C_DecryptUpdate", Guard::session},
    {"C_DecryptFinal", Guard::session},

    {"C_DigestInit", Guard::session},
    {"C_Digest", Guard::session},
    {"C_DigestUpdate", Guard::session},
    {"C_DigestKey", Guard::session},
    {"C_DigestFinal", Guard::session},

    {"C_SignInit", Guard::session},
    {"C_Sign", Guard::session},
    {"C_SignUpdate", Guard::session},
    {"C_SignFinal", Guard::session},
    {"C_SignRecoverInit", Guard::session},
    {"C_SignRecover", Guard::session},
    {"C_VerifyInit", Guard::session},
    {"C_Verify", Guard::session},
    {"C_VerifyUpdate", Guard::session},
    {"C_VerifyFinal", Guard::session},
    {"C_VerifyRecoverInit", Guard::session},
    {"C_VerifyRecover", Guard::session},

    {"C_DigestEncryptUpdate", Guard::session},
    {"C_DecryptDigestUpdate", Guard::session},
    {"C_SignEncryptUpdate", Guard::session},
    {"C_DecryptVerifyUpdate", Guard::session},

    {"C_GenerateKey", Guard::session},
    {"C_GenerateKeyPair", Guard::session},
    {"C_WrapKey", Guard::session},
    {"C_UnwrapKey", Guard::session},
    {"C_DeriveKey", Guard::session},

    {"C_SeedRandom", Guard::session},
    {"C_GenerateRandom", Guard::session},

    {"C_GetFunctionStatus", Guard::session},
    {"C_CancelFunction", Guard::session},
    {"C_WaitForSlotEvent", Guard::none, wait_without_blocking},
};

// Has to stay constexpr because the static_assert below depends on it. Comparing through
// string_view compares the text and not the addresses; an unknown name gives null.
constexpr const Declared* declared(std::string_view name) {
    for (const Declared& call : DeclaredCalls) {
        if (name == call.name) return &call;
    }
    return nullptr;
}

// Whether the header and the tests' list name the same 68 functions; their
// order is the function list test's to check, against the module's list.
constexpr bool same_functions() {
    // With both sizes fixed, looking names up in one direction is enough, provided that no name is
    // listed twice.
    if (std::size(Functions) != CALL_COUNT || std::size(DeclaredCalls) != CALL_COUNT) return false;
    for (const Expected& function : Functions) {
        if (declared(function.name) == nullptr) return false;
    }
    return true;
}

static_assert(same_functions(), "the tests' list of functions and the Cryptoki header differ");

}  // namespace

const std::vector<CallRow>& all_calls() {
    // A function-local static is initialised once, even with several threads, and the returned
    // reference stays valid until the process exits.
    static const std::vector<CallRow> rows = [] {
        std::vector<CallRow> out;
        for (const Expected& function : Functions) {
            const Declared& call = *declared(function.name);
            out.push_back({function.name, function.guard, call.parameters,
                           function.call != nullptr ? function.call : call.call});
        }
        return out;
    }();
    return rows;
}

// Positions count from 0 and match those in all_calls: C_Initialize is 0 and C_GetFunctionList is
// 3.
size_t call_index(std::string_view name) {
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        if (name == Functions[i].name) return i;
    }
    return CALL_COUNT;
}

// Keeps the list's order. Guard::none, for example, gives C_Initialize, C_GetFunctionList and
// C_WaitForSlotEvent.
std::vector<CallRow> calls_with(Guard guard) {
    std::vector<CallRow> rows;
    for (const CallRow& row : all_calls()) {
        if (row.guard == guard) rows.push_back(row);
    }
    return rows;
}

// Traced by example, "(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData)" loses its parentheses,
// splits at the comma and gives only "pData", since CK_SESSION_HANDLE does not end in _PTR.
std::vector<std::string> pointer_parameters(const CallRow& row) {
    std::vector<std::string> names;
    std::string_view list(row.parameters);
    list = list.substr(1, list.size() - 2);  // the parentheses
    while (!list.empty()) {
        // For the last parameter find gives npos; substr then takes the whole rest, and list
        // becomes empty, which ends the loop.
        const size_t comma = list.find(',');
        std::string_view parameter = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        while (!parameter.empty() && parameter.front() == ' ') parameter.remove_prefix(1);
        // The last space parts the type from the name, so each parameter has to be declared with
        // its name last.
        const size_t space = parameter.rfind(' ');
        const std::string_view type = parameter.substr(0, space);
        // CK_NOTIFY is a function pointer whose name lacks the suffix, so it is listed by hand.
        // The size test keeps size() - 4 from wrapping round on a short type.
        const bool pointer = type == "CK_NOTIFY" || (type.size() > 4 && type.substr(type.size() - 4) == "_PTR");
        if (pointer) names.emplace_back(parameter.substr(space + 1));
    }
    return names;
}

std::string call_label(const CallRow& row) { return row.name; }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CallRow.
void PrintTo(const CallRow& row, std::ostream* os) { *os << row.name; }
