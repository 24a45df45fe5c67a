// The fault rules of QUORBELLANE_BRIDGE_FAULTS: which calls of which
// function the bridge answers with a code of the rule's instead of the
// token's work, or at which call the token is removed or inserted. Calls
// are counted per function from C_Initialize; a rule names a function and
// the calls it covers:
//
//   C_DigestUpdate=CKR_DEVICE_ERROR     every call
//   C_Login#2=CKR_PIN_LOCKED            the second call only
//   C_OpenSession#3-=CKR_SESSION_COUNT  the third and every later one
//   C_SignInit#1=removed                an event: the token is removed
//
// several separated by commas. The table is fixed: FAULT_RULES_PER_FUNCTION
// rules for each function, read from a value of at most FAULT_RULES_LIMIT
// bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "bridge/bridge_names.h"
#include "bridge/bridge_setting_text.h"

constexpr size_t FAULT_RULES_LIMIT = 4096;
constexpr size_t FAULT_RULES_PER_FUNCTION = 8;
// The highest call number a rule may name.
constexpr uint64_t FAULT_CALL_LIMIT = 0xFFFFFFFF;

enum class FaultAction : unsigned char { answer, removeToken, insertToken };

// A rule covers calls `first` to `last` of its function (last is
// FAULT_CALL_LIMIT for "and every later one").
struct FaultRule {
    uint64_t first;
    uint64_t last;
    CK_RV code;  // for FaultAction::answer
    FaultAction action;
    // Where the rule stands in the value, to name it when another overlaps.
    uint16_t textOffset;
    uint16_t textLength;
};

struct FunctionRules {
    unsigned count;
    FaultRule rules[FAULT_RULES_PER_FUNCTION];
};

struct FaultRules {
    FunctionRules functions[CALL_COUNT];
    // Whether any rule removes or inserts the token.
    bool hasEvents;
};

// parse_fault_rules reads a value of QUORBELLANE_BRIDGE_FAULTS into `out`
// (the empty value: no rules) and gives true, or gives false with `error`
// saying which rule is wrong and why. No rule may name C_GetFunctionList,
// which a host calls before C_Initialize, nor cover a call of C_Initialize
// but its first: each C_Initialize is the first call of its count. Two
// rules may not cover the same call of a function. CKR_OK is refused: an
// answer of CKR_OK with nothing written would lie.
[[nodiscard]] bool parse_fault_rules(std::string_view value, FaultRules& out, SettingError& error);

// rule_for gives the rule of `rules` that covers call `number`, or null.
[[nodiscard]] inline const FaultRule* rule_for(const FunctionRules& rules, uint64_t number) {
    for (unsigned i = 0; i < rules.count; ++i) {
        if (number >= rules.rules[i].first && number <= rules.rules[i].last) return &rules.rules[i];
    }
    return nullptr;
}
