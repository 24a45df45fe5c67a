// How a call goes through the harness. Every entry point of the bridge is
// one body, a function of the hooks it is given, made twice:
//
//   serve_call<CallId::C_X>(body, args...)
//
// gives the body NoHarness while no harness is in force, whose hooks are
// constants that compile to nothing, and a HarnessCall otherwise, in a
// function of its own that the fast path never enters. A body calls
// hooks.passed_guard() once its guard has passed, and gives the token's
// work only if that answers CKR_OK, and hooks.returned(rv) with what the
// token's work answered.
#pragma once

#include <cstdint>
#include <type_traits>

#include "bridge/bridge_call_record.h"
#include "bridge/bridge_fault_rules.h"
#include "bridge/bridge_harness.h"
#include "bridge/bridge_names.h"
#include "bridge/bridge_token_presence.h"
#include "cryptoki.h"

// The hooks of a call while no harness is in force: nothing to count or
// record, and the token in its slot.
struct NoHarness {
    static constexpr CK_RV passed_guard() { return CKR_OK; }
    static constexpr CK_RV returned(CK_RV rv) { return rv; }
    static constexpr bool token_present() { return true; }
    static constexpr bool slot_removable() { return false; }
};

enum class HarnessHold : unsigned char { reader, writer };

// HarnessCall: one call through the harness, from its arrival to its line.
class HarnessCall {
public:
    // The call arrives: it holds the harness as a reader (as the writer
    // holds it, for C_Initialize), and notes its number, thread and time
    // when the log is open. `words` are its arguments, in the order of its
    // parameters.
    HarnessCall(CallId id, const uint64_t* words, HarnessHold hold = HarnessHold::reader);
    ~HarnessCall();
    HarnessCall(const HarnessCall&) = delete;
    HarnessCall& operator=(const HarnessCall&) = delete;

    // in_force tells whether a harness is in force for the call.
    [[nodiscard]] bool in_force() const;

    // arrive counts the call against its function's rules: a rule's code is
    // kept for passed_guard, a rule's event takes effect now (the token is
    // removed or inserted, with every call shut out).
    void arrive();
    // count_initialize is arrive for C_Initialize, which has every call
    // shut out itself: it gives the rule of its first call, or null, and
    // keeps a code; an event is the caller's to apply, and note_event's to
    // mark.
    [[nodiscard]] const FaultRule* count_initialize();
    void note_event(FaultAction action) { event = action; }

    // The hooks.
    // passed_guard reads what the log shows of the arguments, then answers
    // CKR_TOKEN_NOT_PRESENT for a call that needs the token while it is
    // removed, or the code of the call's rule (and the call is injected),
    // or CKR_OK.
    [[nodiscard]] CK_RV passed_guard();
    // returned reads what came back to the host, and gives rv.
    [[nodiscard]] CK_RV returned(CK_RV rv);
    [[nodiscard]] static bool token_present() { return ::token_present(); }
    [[nodiscard]] static bool slot_removable() { return ::slot_removable(); }

    // answer writes the call's line, when the log is open, and gives rv.
    CK_RV answer(CK_RV rv);

    // step_out and step_in leave the harness while the call waits for the
    // slot's event, and take it again.
    void step_out();
    void step_in();

    // An entry of a template or list as it was read.
    struct Entry {
        CK_ULONG type;  // the attribute type, handle, slot or mechanism
        CK_ULONG lengthIn;
        CK_ULONG lengthOut;
        bool valueGiven;
    };
    // A parameter as it was read.
    struct Read {
        uint64_t in;
        uint64_t out;
        bool inRead;
        bool inShown;  // a length with its buffer given
        bool outRead;
        unsigned firstEntry;
        unsigned entries;
        CK_ULONG total;  // a template's count, a list's length
    };

private:
    void read_arguments();
    void read_results(CK_RV rv);
    unsigned read_entries(unsigned parameter, CK_ULONG count);
    void show_parameter(class LogLine& line, unsigned index) const;
    void write_cut_line(CK_RV rv) const;

    CallId id;
    const uint64_t* words;
    HarnessHold hold;
    bool held = false;
    unsigned slot = 0;
    bool recording = false;
    bool injected = false;
    bool hasCode = false;
    CK_RV code = CKR_OK;
    FaultAction event = FaultAction::answer;
    uint64_t sequence = 0;
    uint64_t thread = 0;
    uint64_t start = 0;
    Read reads[LOGGED_PARAMETERS] = {};
    Entry entries[2 * LOGGED_ENTRIES] = {};
    unsigned entriesUsed = 0;
};

// as_word gives an argument as a word of the log: a number, or a pointer's
// address (which the log never shows).
template <typename T>
[[nodiscard]] uint64_t as_word(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        return static_cast<uint64_t>(value);
    }
}

template <CallId id, typename Body, typename... Args>
[[gnu::noinline, gnu::cold]] CK_RV serve_harnessed(Body body, Args... args) {
    const uint64_t words[] = {as_word(args)...};
    HarnessCall call(id, words);
    if (!call.in_force()) {
        NoHarness none;
        return body(none, args...);
    }
    call.arrive();
    return call.answer(body(call, args...));
}

template <CallId id, typename Body, typename... Args>
inline CK_RV serve_call(Body body, Args... args) {
    if (harness_in_use()) [[unlikely]] {
        return serve_harnessed<id>(body, args...);
    }
    NoHarness none;
    return body(none, args...);
}
