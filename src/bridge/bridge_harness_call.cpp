#include "bridge/bridge_harness_call.h"

#include "bridge/bridge_log_line.h"

namespace {

// The guard that opens each function, from its route.
enum class GuardKind : unsigned char { free, library, slot, opens, session };

constexpr GuardKind Guards[] = {
#define CK_FUNCTION(name, parameters, arguments) GuardKind::ROUTE_GUARD(name),
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};
static_assert(sizeof Guards / sizeof Guards[0] == CALL_COUNT);

// The functions that do not use the token, as PKCS #11 v2.10 lists them
// (section 11.1.3): every other one may answer CKR_TOKEN_NOT_PRESENT, and
// those with a session handle answer CKR_SESSION_HANDLE_INVALID before it,
// since a removal closes every session (section 11.1.7).
constexpr CallId WithoutToken[] = {
    CallId::C_Initialize, CallId::C_Finalize,    CallId::C_GetInfo,         CallId::C_GetFunctionList,
    CallId::C_GetSlotList, CallId::C_GetSlotInfo, CallId::C_WaitForSlotEvent,
};

bool uses_token(CallId id) {
    for (CallId without : WithoutToken) {
        if (id == without) return false;
    }
    return true;
}

template <typename T>
T* pointer(uint64_t word) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

const char* event_name(FaultAction action) { return action == FaultAction::removeToken ? "removed" : "inserted"; }

// A name of one of the bridge's tables, or the value in hex.
void named(LogLine& line, const char* name, uint64_t value) {
    if (name != nullptr) {
        line.string(name);
    } else {
        line.hex(value);
    }
}

// A length, or CK_UNAVAILABLE_INFORMATION by name: jq reads numbers as
// doubles, which hold all-ones of 64 bits only roughly.
void length(LogLine& line, CK_ULONG value) {
    if (value == CK_UNAVAILABLE_INFORMATION) {
        line.string("CK_UNAVAILABLE_INFORMATION");
    } else {
        line.number(value);
    }
}

}  // namespace

HarnessCall::HarnessCall(CallId call, const uint64_t* arguments, HarnessHold holding)
    : id(call), words(arguments), hold(holding) {
    if (hold == HarnessHold::reader) {
        slot = enter_harness();
        held = true;
    }
    recording = hold == HarnessHold::reader && logging();
    if (recording) {
        sequence = next_sequence();
        thread = thread_number();
        if (log_times()) start = monotonic_nanoseconds();
    } else if (hold == HarnessHold::writer) {
        start = monotonic_nanoseconds();
    }
}

HarnessCall::~HarnessCall() {
    if (held) leave_harness(slot);
}

bool HarnessCall::in_force() const { return harness_in_force(); }

void HarnessCall::arrive() {
    const FunctionRules& rules = rules_of(id);
    if (rules.count == 0) return;
    const FaultRule* rule = rule_for(rules, count_call(id));
    if (rule == nullptr) return;
    if (rule->action == FaultAction::answer) {
        hasCode = true;
        code = rule->code;
        return;
    }
    event = rule->action;
    if (event == FaultAction::removeToken) {
        remove_token();
    } else {
        insert_token();
    }
}

const FaultRule* HarnessCall::count_initialize() {
    const FunctionRules& rules = rules_of(id);
    const FaultRule* rule = rules.count == 0 ? nullptr : rule_for(rules, count_call(id));
    if (rule != nullptr && rule->action == FaultAction::answer) {
        hasCode = true;
        code = rule->code;
    }
    return rule;
}

CK_RV HarnessCall::before_token() {
    guardPassed = true;
    if (recording) read_arguments();
    if (uses_token(id) && !::token_present()) {
        // The token went after the call's guard passed: a session that the
        // guard found open is one the removal closed.
        return Guards[index_of(id)] == GuardKind::session ? CKR_SESSION_HANDLE_INVALID : CKR_TOKEN_NOT_PRESENT;
    }
    if (hasCode) {
        injected = true;
        return code;
    }
    return CKR_OK;
}

CK_RV HarnessCall::returned(CK_RV rv) {
    if (recording && guardPassed) read_results(rv);
    return rv;
}

void HarnessCall::step_out() {
    if (held) leave_harness(slot);
    held = false;
}

void HarnessCall::step_in() {
    slot = enter_harness();
    held = true;
    recording = recording && logging();
}

unsigned HarnessCall::read_entries(unsigned parameter, CK_ULONG count) {
    const unsigned available = static_cast<unsigned>(sizeof entries / sizeof entries[0]) - entriesUsed;
    unsigned shown = count < LOGGED_ENTRIES ? static_cast<unsigned>(count) : static_cast<unsigned>(LOGGED_ENTRIES);
    if (shown > available) shown = available;
    reads[parameter].firstEntry = entriesUsed;
    reads[parameter].entries = shown;
    reads[parameter].total = count;
    entriesUsed += shown;
    return shown;
}

// The log follows a call's pointers once its guard has passed, where the
// token itself may read them, and trusts the host's counts as the token
// does; it reads nothing through a null pointer.
void HarnessCall::read_arguments() {
    const ParamList& list = parameters_of(id);
    for (unsigned i = 0; i < list.count; ++i) {
        Read& read = reads[i];
        const uint64_t word = words[i];
        if (word == 0) continue;
        switch (list.params[i].kind) {
            case ParamKind::mechanism:
                read.in = pointer<CK_MECHANISM>(word)->mechanism;
                read.inRead = true;
                break;
            case ParamKind::length:
                // With a null buffer (the one before it) the call asks for
                // the length, and PKCS #11 has it ignore what the host
                // passed in, often nothing it set: the log shows it only
                // with a buffer.
                read.inRead = true;
                read.inShown = words[i - 1] != 0;
                if (read.inShown) read.in = *pointer<CK_ULONG>(word);
                break;
            case ParamKind::templateIn:
            case ParamKind::templateRead: {
                const CK_ATTRIBUTE* attributes = pointer<CK_ATTRIBUTE>(word);
                const unsigned shown = read_entries(i, static_cast<CK_ULONG>(words[i + 1]));
                for (unsigned e = 0; e < shown; ++e) {
                    entries[read.firstEntry + e] = {attributes[e].type, attributes[e].ulValueLen, 0,
                                                    attributes[e].pValue != nullptr};
                }
                read.inRead = true;
                break;
            }
            default:
                break;
        }
    }
}

void HarnessCall::read_results(CK_RV rv) {
    const ParamList& list = parameters_of(id);
    for (unsigned i = 0; i < list.count; ++i) {
        Read& read = reads[i];
        const uint64_t word = words[i];
        if (word == 0) continue;
        const ParamKind kind = list.params[i].kind;
        if (kind == ParamKind::length) {
            read.out = *pointer<CK_ULONG>(word);
            read.outRead = true;
        } else if (kind == ParamKind::templateRead) {
            const CK_ATTRIBUTE* attributes = pointer<CK_ATTRIBUTE>(word);
            for (unsigned e = 0; e < read.entries; ++e) entries[read.firstEntry + e].lengthOut = attributes[e].ulValueLen;
            read.outRead = true;
        } else if (rv != CKR_OK) {
            // What the call writes only when it succeeds holds nothing of
            // the call's otherwise.
        } else if (kind == ParamKind::outValue) {
            read.out = *pointer<CK_ULONG>(word);
            read.outRead = true;
        } else if (kind == ParamKind::outHandles || kind == ParamKind::outSlots || kind == ParamKind::outMechanisms) {
            const uint64_t countWord = words[i + (kind == ParamKind::outHandles ? 2 : 1)];
            if (countWord == 0) continue;
            const CK_ULONG* values = pointer<CK_ULONG>(word);
            const unsigned shown = read_entries(i, *pointer<CK_ULONG>(countWord));
            for (unsigned e = 0; e < shown; ++e) entries[reads[i].firstEntry + e].type = values[e];
            read.outRead = true;
        }
    }
}

void HarnessCall::show_parameter(LogLine& line, unsigned index) const {
    const ParamDesc& param = parameters_of(id).params[index];
    const Read& read = reads[index];
    const uint64_t word = words[index];
    line.key(param.name);
    switch (param.kind) {
        case ParamKind::number:
            line.number(word);
            return;
        case ParamKind::boolean:
            if (word == CK_TRUE || word == CK_FALSE) {
                line.boolean(word == CK_TRUE);
            } else {
                line.number(word);
            }
            return;
        case ParamKind::userType:
            named(line, user_type_name(static_cast<CK_USER_TYPE>(word)), word);
            return;
        case ParamKind::mechanismType:
            named(line, mechanism_name(static_cast<CK_MECHANISM_TYPE>(word)), word);
            return;
        default:
            break;
    }
    // A pointer: null, or true where the log did not read through it.
    if (word == 0) {
        line.null();
        return;
    }
    const bool shown = read.inRead || read.outRead;
    if (!shown) {
        line.boolean(true);
        return;
    }
    switch (param.kind) {
        case ParamKind::mechanism:
            named(line, mechanism_name(static_cast<CK_MECHANISM_TYPE>(read.in)), read.in);
            return;
        case ParamKind::length:
            line.raw('{');
            if (read.inShown) {
                line.raw("\"in\":");
                length(line, static_cast<CK_ULONG>(read.in));
            }
            if (read.outRead) {
                line.raw(read.inShown ? ",\"out\":" : "\"out\":");
                length(line, static_cast<CK_ULONG>(read.out));
            }
            line.raw('}');
            return;
        case ParamKind::outValue:
            line.number(read.out);
            return;
        default:
            break;
    }
    // A template or a list of what came back.
    line.raw('[');
    for (unsigned e = 0; e < read.entries; ++e) {
        const Entry& entry = entries[read.firstEntry + e];
        if (e > 0) line.raw(',');
        if (param.kind == ParamKind::outHandles || param.kind == ParamKind::outSlots) {
            line.number(entry.type);
            continue;
        }
        if (param.kind == ParamKind::outMechanisms) {
            named(line, mechanism_name(entry.type), entry.type);
            continue;
        }
        line.raw("{\"type\":");
        named(line, attribute_name(entry.type), entry.type);
        if (param.kind == ParamKind::templateRead) {
            line.raw(",\"pValue\":");
            line.boolean(entry.valueGiven);
        }
        // A read without a buffer asks for the length, whatever the host
        // passed in.
        if (param.kind == ParamKind::templateIn || entry.valueGiven) {
            line.raw(",\"ulValueLen\":");
            length(line, entry.lengthIn);
        }
        if (param.kind == ParamKind::templateRead && read.outRead) {
            line.raw(",\"out\":");
            length(line, entry.lengthOut);
        }
        line.raw('}');
    }
    line.raw(']');
    if (read.total > read.entries) {
        line.key_with_suffix(param.name, "_omitted");
        line.number(read.total - read.entries);
    }
}

CK_RV HarnessCall::answer(CK_RV rv) {
    if (hold == HarnessHold::writer) {
        // C_Initialize's line goes to the log its settings opened.
        recording = logging();
        if (!recording) return rv;
        sequence = next_sequence();
        thread = thread_number();
    }
    if (!recording || !logging()) return rv;
    LogLine line;
    line.key("seq");
    line.number(sequence);
    line.key("thread");
    line.number(thread);
    line.key("call");
    line.string(function_name(id));
    const ParamList& list = parameters_of(id);
    for (unsigned i = 0; i < list.count; ++i) show_parameter(line, i);
    line.key("rv");
    named(line, rv_name(rv), rv);
    line.key("rv_number");
    line.number(rv);
    if (injected) {
        line.key("injected");
        line.boolean(true);
    }
    if (event != FaultAction::answer) {
        line.key("event");
        line.string(event_name(event));
    }
    if (const uint64_t lost = lines_lost(); lost > 0) {
        line.key("lost");
        line.number(lost);
    }
    if (log_times()) {
        line.key("ns");
        line.number(monotonic_nanoseconds() - start);
    }
    if (line.finish()) {
        write_line(line.text(), line.size());
    } else {
        write_cut_line(rv);
    }
    return rv;
}

// What the bounds of the log leave out cannot make a line this long;
// should one all the same, its call is still told.
void HarnessCall::write_cut_line(CK_RV rv) const {
    LogLine cut;
    cut.key("seq");
    cut.number(sequence);
    cut.key("thread");
    cut.number(thread);
    cut.key("call");
    cut.string(function_name(id));
    cut.key("rv");
    named(cut, rv_name(rv), rv);
    cut.key("rv_number");
    cut.number(rv);
    cut.key("cut");
    cut.boolean(true);
    if (cut.finish()) write_line(cut.text(), cut.size());
}

CK_RV guard_of(CallId id, uint64_t first) {
    constexpr auto none = [](TokenState&) { return CKR_OK; };
    switch (Guards[index_of(id)]) {
        case GuardKind::free: return CKR_OK;
        case GuardKind::library: return on_library(none);
        case GuardKind::slot:
        case GuardKind::opens: return on_slot(static_cast<CK_SLOT_ID>(first), none);
        case GuardKind::session:
            return on_session(static_cast<CK_SESSION_HANDLE>(first), [](TokenState&, BridgeSession&) { return CKR_OK; });
    }
    return CKR_OK;
}

bool answer_instead(CallId id, const uint64_t* words, CK_RV& rv) {
    // A list of the slots with a token, while the token is out, holds
    // none, by the length protocol of every list.
    if (id != CallId::C_GetSlotList || words[0] == CK_FALSE || ::token_present()) return false;
    CK_ULONG* count = pointer<CK_ULONG>(words[2]);
    if (count == nullptr) {
        rv = CKR_DATA_INVALID;
    } else {
        *count = 0;
        rv = CKR_OK;
    }
    return true;
}

CK_RV adjust_answer(CallId id, const uint64_t* words, CK_RV rv) {
    // While the token is out, every session's handle is one of a removed
    // token's sessions, which PKCS #11 has answer CKR_SESSION_HANDLE_INVALID,
    // even once none is left open.
    if (rv == CKR_SESSION_CLOSED && Guards[index_of(id)] == GuardKind::session && !::token_present()) {
        return CKR_SESSION_HANDLE_INVALID;
    }
    if (id != CallId::C_GetSlotInfo || rv != CKR_OK) return rv;
    // A slot whose token the rules may remove says so, and whether it is there.
    CK_SLOT_INFO* info = pointer<CK_SLOT_INFO>(words[1]);
    if (::slot_removable()) info->flags |= CKF_REMOVABLE_DEVICE;
    if (!::token_present()) info->flags &= ~CKF_TOKEN_PRESENT;
    return rv;
}
