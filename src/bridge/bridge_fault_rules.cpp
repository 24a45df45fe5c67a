#include "bridge/bridge_fault_rules.h"

// The messages below say these bounds in words.
static_assert(FAULT_RULES_LIMIT == 4096 && FAULT_RULES_PER_FUNCTION == 8 && FAULT_CALL_LIMIT == 4294967295);
// A rule's place in the value is kept in 16 bits.
static_assert(FAULT_RULES_LIMIT <= 0xFFFF);

namespace {

constexpr const char* Variable = "QUORBELLANE_BRIDGE_FAULTS";

constexpr const char* RuleForms =
    "a rule is FUNCTION=ACTION (every call), FUNCTION#N=ACTION (call N) or FUNCTION#N-=ACTION (call N and later), "
    "rules separated by commas without spaces";
constexpr const char* Functions = "a rule names one of the 68 functions of PKCS #11 v2.10 as it is spelt, such as C_Login";
constexpr const char* CallNumbers = "N is a call number in decimal, from 1 to 4294967295, optionally followed by -";
constexpr const char* FirstInitialize = "C_Initialize=ACTION, C_Initialize#1=ACTION or C_Initialize#1-=ACTION";
constexpr const char* Actions =
    "an action is a return code of PKCS #11 v2.10 by name (CKR_DEVICE_ERROR) or number (48 or 0x30), from 1 to "
    "0xFFFFFFFF, or the event removed or inserted";

// A rule being read: its text, its place in the value and its number.
struct RuleText {
    std::string_view text;
    size_t offset;
    unsigned number;
};

struct Parser {
    std::string_view value;
    FaultRules& out;
    SettingError& error;

    bool refuse(const RuleText& rule, std::string_view item, size_t itemStart, const char* problem,
                const char* accepted) {
        error = {Variable, "rule", rule.number, rule.offset + itemStart, problem, nullptr, item, accepted};
        return false;
    }

    bool read(const RuleText& rule);
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// read_decimal reads a number of decimal digits alone, at most `limit`.
bool read_decimal(std::string_view text, uint64_t limit, uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > limit) return false;
    }
    return true;
}

bool read_hex(std::string_view text, uint64_t limit, uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        unsigned digit;
        if (is_digit(c)) {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * 16 + digit;
        if (value > limit) return false;
    }
    return true;
}

// read_code reads a code by name or number; 0 (CKR_OK) is read, and refused
// by the caller with a reason of its own.
bool read_code(std::string_view text, CK_RV& code) {
    if (find_rv(text, code)) return true;
    uint64_t value = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!(hex ? read_hex(part_of(text, 2), 0xFFFFFFFF, value) : read_decimal(text, 0xFFFFFFFF, value))) return false;
    code = static_cast<CK_RV>(value);
    return true;
}

bool overlaps(const FaultRule& a, const FaultRule& b) { return a.first <= b.last && b.first <= a.last; }

bool Parser::read(const RuleText& rule) {
    if (rule.text.empty()) return refuse(rule, {}, 0, "empty rule", RuleForms);
    const size_t equals = rule.text.find('=');
    if (equals == std::string_view::npos) return refuse(rule, rule.text, 0, "no =ACTION in", RuleForms);
    const std::string_view target = part_of(rule.text, 0, equals);
    const std::string_view action = part_of(rule.text, equals + 1);
    const size_t hash = target.find('#');
    const std::string_view name = part_of(target, 0, hash);

    if (name.empty()) return refuse(rule, rule.text, 0, "no function named in", RuleForms);
    CallId id{};
    if (!find_function(name, id)) return refuse(rule, name, 0, "unknown function", Functions);
    if (id == CallId::C_GetFunctionList) {
        return refuse(rule, name, 0, "no rule may name C_GetFunctionList, which hosts call before C_Initialize reads the rules",
                      Functions);
    }

    // The value is at most FAULT_RULES_LIMIT bytes, so its places fit.
    FaultRule parsed{1, FAULT_CALL_LIMIT, CKR_OK, FaultAction::answer, static_cast<uint16_t>(rule.offset),
                     static_cast<uint16_t>(rule.text.size())};
    if (hash != std::string_view::npos) {
        std::string_view number = part_of(target, hash + 1);
        const bool onwards = !number.empty() && number.back() == '-';
        if (onwards) number.remove_suffix(1);
        if (!read_decimal(number, FAULT_CALL_LIMIT, parsed.first) || parsed.first == 0) {
            return refuse(rule, part_of(target, hash), hash, "bad call number", CallNumbers);
        }
        parsed.last = onwards ? FAULT_CALL_LIMIT : parsed.first;
    }
    if (id == CallId::C_Initialize && parsed.first != 1) {
        return refuse(rule, part_of(target, hash), hash,
                      "a rule for C_Initialize must cover its first call: each C_Initialize is call 1 of the count "
                      "it starts",
                      FirstInitialize);
    }

    if (action == "removed") {
        parsed.action = FaultAction::removeToken;
    } else if (action == "inserted") {
        parsed.action = FaultAction::insertToken;
    } else if (!read_code(action, parsed.code)) {
        return refuse(rule, action, equals + 1, "unknown action", Actions);
    } else if (parsed.code == CKR_OK) {
        return refuse(rule, action, equals + 1, "CKR_OK cannot be injected: an answer of CKR_OK that writes nothing would lie",
                      Actions);
    }

    FunctionRules& rules = out.functions[index_of(id)];
    for (unsigned i = 0; i < rules.count; ++i) {
        if (overlaps(rules.rules[i], parsed)) {
            const FaultRule& earlier = rules.rules[i];
            return refuse(rule, part_of(value, earlier.textOffset, earlier.textLength), 0, "covers a call that an earlier rule covers too:",
                          "give each call of a function one rule at most");
        }
    }
    if (rules.count == FAULT_RULES_PER_FUNCTION) {
        return refuse(rule, name, 0, "more than 8 rules for", "give each function 8 rules at most");
    }
    rules.rules[rules.count++] = parsed;
    if (parsed.action != FaultAction::answer) out.hasEvents = true;
    return true;
}

}  // namespace

bool parse_fault_rules(std::string_view value, FaultRules& out, SettingError& error) {
    out = {};
    if (value.size() > FAULT_RULES_LIMIT) {
        error = {Variable, nullptr, 0, 0, "the value is longer than the 4096 bytes it may be", nullptr, {}, RuleForms};
        return false;
    }
    Parser parser{value, out, error};
    const bool read = read_list(value, [&](std::string_view rule, size_t offset, unsigned number) {
        return parser.read({rule, offset, number});
    });
    if (!read) out = {};
    return read;
}
