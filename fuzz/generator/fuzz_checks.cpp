/*
 * Turns broken expectations about a call's answer into an abort. The checks all end in fuzz_fail,
 * which does not return, so each later test may rely on the earlier ones having held. Two things
 * outlive a single check: the note printed ahead of a failure, and the list of handles that the
 * caller keeps for the length of one search.
 */
#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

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

// Stays set until the next set_failure_note; while it is empty, fuzz_fail prints no context line.
std::string failureNote;

}  // namespace

void set_failure_note(std::string note) { failureNote = std::move(note); }

void open_session(CK_FUNCTION_LIST_PTR p11, bool login) {
    const std::string wrong = reach(p11, login ? Stage::loggedIn : Stage::sessionOpen);
    // An empty string from reach means the stage was reached; otherwise the text is the reason,
    // and the 0 only fills the code's place.
    if (!wrong.empty()) fuzz_fail("open_session", wrong.c_str(), 0);
}

void fuzz_fail(const char* call, const char* what, CK_RV rv) {
    if (!failureNote.empty()) std::fprintf(stderr, "%s\n", failureNote.c_str());
    std::fprintf(stderr, "FUZZ FAILURE in %s: %s (return code 0x%lX)\n", call, what, static_cast<unsigned long>(rv));
    std::abort();
}

// A code missing from KnownCodes makes check_answer abort, so a call that starts to return a new
// code needs a new entry there.
bool is_known_code(CK_RV rv) {
    for (CK_RV known : KnownCodes) {
        if (known == rv) return true;
    }
    return false;
}

void check_search_results(const CK_OBJECT_HANDLE* handles, CK_ULONG count, CK_ULONG max,
                          std::vector<CK_ULONG>& seen) {
    // Comes before the loop, which trusts count as the bound for reading handles.
    if (count > max) fuzz_fail("C_FindObjects", "more handles than the maximum", 0);
    for (CK_ULONG i = 0; i < count; ++i) {
        if (handles[i] < 1 || handles[i] > 4) fuzz_fail("C_FindObjects", "a handle that names no object", 0);
        // Because each handle joins seen at once, this finds repeats within one call as well as
        // across calls: with seen {1, 3}, the answer {2, 3} adds 2 and then fails on 3. The caller
        // must clear seen when a new search starts.
        for (CK_ULONG earlier : seen) {
            if (earlier == handles[i]) fuzz_fail("C_FindObjects", "a handle returned twice in one search", 0);
        }
        seen.push_back(handles[i]);
    }
}

void check_answer(CK_FUNCTION_LIST_PTR p11, const char* call, CK_RV rv, const Buffers& buffers,
                  const ObservableState& before, Leeway leeway) {
    if (!is_known_code(rv)) fuzz_fail(call, "a return code the token never gives", rv);
    const bool error = rv != CKR_OK;
    // Applies to successful calls too, unlike the two checks below.
    if (buffers.changed_input()) fuzz_fail(call, "an input argument was written", rv);
    // CKR_BUFFER_TOO_SMALL is exempt because it reports the needed length through an output.
    if (error && !leeway.writesOutputs && rv != CKR_BUFFER_TOO_SMALL && buffers.changed_output()) {
        fuzz_fail(call, "an error wrote an output", rv);
    }
    // The state is observed again only after an error that has no leeway to change it; a
    // successful call may change it freely.
    if (error && !leeway.changesState && !(before == observe(p11))) fuzz_fail(call, "an error changed the state", rv);
}
