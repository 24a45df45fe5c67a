// What the call log shows of each parameter of the 68 functions: one table,
// made from the function list (include/cryptoki_functions.h), whose rows
// name each parameter as PKCS #11 does and say how it is shown. A PIN's
// bytes, data and buffers are never read: a pointer that the log does not
// follow shows as true, or null when it is null; a PIN shows its length
// through its length parameter alone.
#pragma once

#include <cstddef>
#include <string_view>

#include "bridge/bridge_names.h"

enum class ParamKind : unsigned char {
    unknown,        // no row: the table does not compile
    number,         // a handle, slot ID, flags, count or length, as a number
    boolean,        // CK_BBOOL: true or false (another value as a number)
    userType,       // CK_USER_TYPE, by name
    mechanismType,  // CK_MECHANISM_TYPE, by name
    given,          // a pointer the log does not follow
    mechanism,      // CK_MECHANISM_PTR: its mechanism's name
    templateIn,     // CK_ATTRIBUTE_PTR, its count the next parameter: types and lengths
    templateRead,   // C_GetAttributeValue's template: the lengths that come back too
    length,         // CK_ULONG_PTR that the call reads and writes: {"in":..,"out":..}
    outValue,       // a handle, count or slot that the call writes: shown when it answered CKR_OK
    outHandles,     // C_FindObjects' handles, as many as the count two parameters on
    outSlots,       // C_GetSlotList's slots, as many as the count after them
    outMechanisms,  // C_GetMechanismList's mechanisms, likewise
};

struct ParamDesc {
    const char* name;
    ParamKind kind;
};

struct ParamList {
    const ParamDesc* params;
    unsigned count;
};

// LOGGED_PARAMETERS bounds the parameters of a function; LOGGED_ENTRIES the
// entries of a template or a list that a line shows (the count of the
// others follows them as the parameter's name with "_omitted").
constexpr size_t LOGGED_PARAMETERS = 8;
constexpr size_t LOGGED_ENTRIES = 16;

// parameters_of gives the parameters of a function, in the order of its
// parameter list.
[[nodiscard]] const ParamList& parameters_of(CallId id);
