// Names that the bridge's call log and fault rules speak: the 68 functions,
// by their place in the function list, and PKCS #11 v2.10's names for
// return codes, attribute types, mechanisms and user types. The bridge
// keeps its own tables: they are what a host's tests read in the log and
// write in a rule, whatever the token knows of them.
#pragma once

#include <cstddef>
#include <string_view>

#include "cryptoki.h"

// CallId: one value per function, in the order of CK_FUNCTION_LIST.
enum class CallId : unsigned char {
#define CK_FUNCTION(name, parameters, arguments) name,
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};

constexpr size_t CALL_COUNT = 68;

[[nodiscard]] constexpr size_t index_of(CallId id) { return static_cast<size_t>(id); }

// function_name is the function's name, "C_Login".
[[nodiscard]] const char* function_name(CallId id);

// trace_text is the function's trace text, "C_Login()".
[[nodiscard]] const char* trace_text(CallId id);

// find_function sets `id` to the function named exactly `name` and tells
// whether there is one.
[[nodiscard]] bool find_function(std::string_view name, CallId& id);

// rv_name, attribute_name, mechanism_name and user_type_name give the
// v2.10 name of a value, or null for a value that has none.
[[nodiscard]] const char* rv_name(CK_RV rv);
[[nodiscard]] const char* attribute_name(CK_ATTRIBUTE_TYPE type);
[[nodiscard]] const char* mechanism_name(CK_MECHANISM_TYPE type);
[[nodiscard]] const char* user_type_name(CK_USER_TYPE type);

// find_rv sets `rv` to the return code named exactly `name` and tells
// whether there is one.
[[nodiscard]] bool find_rv(std::string_view name, CK_RV& rv);
