// How a call goes through the harness. Every entry point of the bridge is
// made by ENTRY_POINT from its own way, plainly_C_X, a function that is
// compiled as if there were no harness: while a harness is in force the
// entry point hands the call to serve_harnessed instead, in a function of
// its own that the fast way never enters. serve_harnessed counts the call,
// runs its guard (guard_of), answers what the harness answers instead of
// the token (an injected code, CKR_TOKEN_NOT_PRESENT), and otherwise
// serves the call through the entry point's own way, reading what the log
// shows before and after. So each body is made once.
#pragma once

#include <cstdint>
#include <type_traits>

#include "bridge/bridge_call_record.h"
#include "bridge/bridge_calls.h"
#include "bridge/bridge_fault_rules.h"
#include "bridge/bridge_harness.h"
#include "bridge/bridge_names.h"
#include "bridge/bridge_token_presence.h"
#include "cryptoki.h"

enum class HarnessHold : unsigned char { reader, writer };

// HarnessCall: one call through the harness, from its arrival to its line.
class HarnessCall {
public:
    // The call arrives: it holds the harness as a reader (as the writer
    // holds it, for C_Initialize), and notes its number, thread and time
    // when the log is open. `words` are its arguments, in the order of its
    // parameters.
    [[gnu::noinline]] HarnessCall(CallId id, const uint64_t* words, HarnessHold hold = HarnessHold::reader);
    [[gnu::noinline]] ~HarnessCall();
    HarnessCall(const HarnessCall&) = delete;
    HarnessCall& operator=(const HarnessCall&) = delete;

    // in_force tells whether a harness is in force for the call.
    [[nodiscard]] bool in_force() const;

    // arrive counts the call against its function's rules: a rule's code is
    // kept for before_token, a rule's event takes effect now (the token is
    // removed or inserted, with every call shut out).
    [[gnu::noinline]] void arrive();
    // count_initialize is arrive for C_Initialize, which has every call
    // shut out itself: it gives the rule of its first call, or null, and
    // keeps a code; an event is the caller's to apply, and note_event's to
    // mark.
    [[nodiscard]] const FaultRule* count_initialize();
    void note_event(FaultAction action) { event = action; }

    // before_token is for a call whose guard has passed: it reads what the
    // log shows of the arguments, then answers CKR_TOKEN_NOT_PRESENT for a
    // call that needs the token while it is removed, or the code of the
    // call's rule (and the call is injected), or CKR_OK for the token to
    // serve the call. returned reads what came back to the host, and gives
    // rv.
    [[nodiscard, gnu::noinline]] CK_RV before_token();
    [[nodiscard, gnu::noinline]] CK_RV returned(CK_RV rv);

    // answer writes the call's line, when the log is open, and gives rv.
    [[gnu::noinline]] CK_RV answer(CK_RV rv);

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
    bool guardPassed = false;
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

// guard_of runs the guard of a call's route (state/call_routes.h) on its
// first argument, under the route's lock, and does nothing else: CKR_OK,
// or what the guard answers.
[[nodiscard]] CK_RV guard_of(CallId id, uint64_t first);

// answer_instead answers, for a call whose guard has passed and that the
// token would serve, what the harness's state has it answer instead: a list
// of the slots with a token while the token is out (C_GetSlotList). It
// gives true when it answered, with the answer in `rv`. adjust_answer
// gives what the harness makes of the token's answer where its state
// shows: C_GetSlotInfo's flags, and a session's handle while the token is
// out.
[[nodiscard]] bool answer_instead(CallId id, const uint64_t* words, CK_RV& rv);
[[nodiscard]] CK_RV adjust_answer(CallId id, const uint64_t* words, CK_RV rv);

// serve_harnessed serves a call through the harness, or, when the harness
// has nothing to do with it, through `Plainly`, the entry point's own way.
// It takes the entry point's arguments and no more, so that the entry
// point hands the call over with a jump, its registers as they came: the
// way without the harness pays for it a load and a branch.
template <CallId id, auto Plainly, typename... Args>
[[gnu::noinline, gnu::cold]] CK_RV serve_harnessed(Args... args) {
    if (!call_in_harness(id)) return Plainly(args...);
    const uint64_t words[] = {as_word(args)...};
    HarnessCall call(id, words);
    if (!call.in_force()) return Plainly(args...);
    call.arrive();
    const bool guardPassed = guard_of(id, words[0]) == CKR_OK;
    if (guardPassed) {
        // Where the harness answers, the call is traced as any other.
        if (CK_RV instead = call.before_token(); instead != CKR_OK) {
            debug_trace(trace_text(id));
            return call.answer(instead);
        }
        if (CK_RV instead = CKR_OK; answer_instead(id, words, instead)) {
            debug_trace(trace_text(id));
            return call.answer(call.returned(instead));
        }
    }
    // The token serves it: its own way prints the trace line.
    const CK_RV rv = adjust_answer(id, words, Plainly(args...));
    return call.answer(guardPassed ? call.returned(rv) : rv);
}

// ENTRY_POINT defines the exported function `name`, whose own way is the
// function plainly_<name>, of the same parameters, defined before it: it
// goes to the harness while one is in force, and otherwise to its own way,
// which is compiled as it would be without a harness. Its own way prints
// the trace line, and so the harness does where it answers itself.
#define ENTRY_POINT(name, parameters, arguments)                                                     \
    CK_RV CK_CALL name parameters {                                                                 \
        if (harness_in_use()) [[unlikely]] return serve_harnessed<CallId::name, &plainly_##name> arguments; \
        return plainly_##name arguments;                                                            \
    }
