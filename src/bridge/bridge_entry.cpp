// The bridge's own entry points for its lifecycle: initialisation, which
// reads the host settings and puts them in force, and finalisation, with
// their choice of lock, and the function list. Each prints the token's
// trace line before it takes any lock.
#include "bridge/bridge_calls.h"
#include "bridge/bridge_fork.h"
#include "bridge/bridge_harness_call.h"
#include "bridge/bridge_host_settings.h"
#include "bridge/bridge_slot_wait.h"

namespace {

constexpr CK_FUNCTION_LIST BridgeFunctionList = {
    {2, 10},
#define CK_FUNCTION(name, parameters, arguments) name,
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};

// The settings a C_Initialize reads, before it puts them in force: under
// the lifecycle lock.
constinit HostSettings readSettings = {};

// The locking an initialisation asks for: the bridge always locks, with the
// application's mutex functions when it gave all four without
// CKF_OS_LOCKING_OK, with the OS's locks otherwise.
bool asks_for_application_mutexes(const CK_C_INITIALIZE_ARGS* args) {
    return args != nullptr && asks_for_locking(*args) && (args->flags & CKF_OS_LOCKING_OK) == 0;
}

// read_and_use_settings reads the host settings, once the token has taken
// the request, and puts them in force with their log opened; a refused
// value or a log that cannot be opened is told on standard error, and
// nothing of the settings read is used.
CK_RV read_and_use_settings(bool read, SettingError& error) {
    LogFile log = LOG_FILE_CLOSED;
    if (!read || !open_log_of(readSettings, log, error)) {
        report_setting_error(error);
        return CKR_GENERAL_ERROR;
    }
    put_harness_in_force(readSettings, log);
    reset_token_presence(readSettings.faults.hasEvents);
    use_bridge_settings(readSettings.bridge);
    return CKR_OK;
}

// initialize_bridge is C_Initialize with every call shut out. A request the
// token refuses (a second initialisation, a reserved pointer, a PIN setting
// it cannot use) gets the token's answer; the host settings are read whole
// before any is used, and put in force once the token has accepted the
// request, whatever C_Initialize answers then: the rule of C_Initialize
// itself, its first call, or a failing CreateMutex, which leave the bridge
// uninitialised again.
CK_RV initialize_bridge(CK_VOID_PTR pInitArgs, HarnessCall& call) {
    TokenState& token = bridge_token();
    if (token_initialized(token)) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    SettingError error{};
    const bool read = read_host_settings(readSettings, error);
    CK_RV rv = initialize_library(token, pInitArgs, LockingRequests::granted);
    if (rv != CKR_OK) return rv;
    rv = read_and_use_settings(read, error);
    if (rv == CKR_OK) {
        watch_for_fork();
        forget_bridge_sessions();
    }
    const FaultRule* rule = rv == CKR_OK && harness_in_force() ? call.count_initialize() : nullptr;
    if (rule != nullptr && rule->action == FaultAction::answer) rv = call.before_token();
    const auto* args = static_cast<const CK_C_INITIALIZE_ARGS*>(pInitArgs);
    if (rv == CKR_OK && asks_for_application_mutexes(args)) {
        use_application_mutexes(*args);
        rv = create_mutex(token_lock());
        if (rv == CKR_OK) {
            set_lock_kind(LockKind::application);
        } else {
            forget_application_mutexes();
        }
    }
    if (rv != CKR_OK) {
        (void)finalize_library(token, nullptr);
        return rv;
    }
    if (rule != nullptr && rule->action != FaultAction::answer) {
        call.note_event(rule->action);
        // The token starts in its slot: an insertion changes nothing.
        if (rule->action == FaultAction::removeToken) remove_token_while_shut_out();
    }
    return CKR_OK;
}

// drop_application_mutexes gives every lock back to the OS's kind.
void drop_application_mutexes() {
    if (current_lock_kind() != LockKind::application) return;
    drop_mutex(token_lock());
    for (CK_ULONG i = 0; i < BRIDGE_MAX_SESSIONS; ++i) drop_mutex(session_at(i).lock);
    forget_application_mutexes();
    set_lock_kind(LockKind::os);
}

// finalize_bridge is C_Finalize with every call shut out: under the
// application's kind it takes the token's mutex first, as every call does,
// and a failing LockMutex is the answer. A slot event not yet reported goes
// with the initialisation.
CK_RV finalize_bridge(CK_VOID_PTR pReserved) {
    const bool application = current_lock_kind() == LockKind::application;
    if (application) {
        if (CK_RV rv = lock_application_mutex(token_lock()); rv != CKR_OK) return rv;
    }
    TokenState& token = bridge_token();
    CK_RV rv = token_initialized(token) ? finalize_library(token, pReserved) : CKR_CRYPTOKI_NOT_INITIALIZED;
    if (application) unlock_application_mutex(token_lock());
    if (rv != CKR_OK) return rv;
    forget_bridge_sessions();
    drop_application_mutexes();
    forget_slot_event();
    return CKR_OK;
}

[[gnu::noinline]] CK_RV plainly_C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    debug_trace("C_GetFunctionList()");
    return hand_out_list(BridgeFunctionList, ppFunctionList);
}

[[gnu::noinline]] CK_RV plainly_C_Finalize(CK_VOID_PTR pReserved) {
    debug_trace("C_Finalize()");
    lifecycle_lock();
    shut_out_calls();
    const CK_RV rv = finalize_bridge(pReserved);
    let_in_calls();
    if (rv == CKR_OK) release_waiters();
    lifecycle_unlock();
    return rv;
}

// A C_Finalize that succeeds through the harness says on standard error
// how many lines of its log were lost.
[[gnu::noinline, gnu::cold]] CK_RV finalize_harnessed(CK_VOID_PTR pReserved) {
    const CK_RV rv = serve_harnessed<CallId::C_Finalize, &plainly_C_Finalize>(pReserved);
    if (rv == CKR_OK) note_lost_lines();
    return rv;
}

}  // namespace

ENTRY_POINT(C_GetFunctionList, (CK_FUNCTION_LIST_PTR_PTR ppFunctionList), (ppFunctionList))

// C_Initialize holds the harness as its writer, before its other locks, as
// it may put other settings in force; its line goes to the log in force
// when it ends.
CK_RV CK_CALL C_Initialize(CK_VOID_PTR pInitArgs) {
    debug_trace("C_Initialize()");
    lock_harness();
    const uint64_t words[] = {as_word(pInitArgs)};
    HarnessCall call(CallId::C_Initialize, words, HarnessHold::writer);
    lifecycle_lock();
    shut_out_calls();
    const CK_RV rv = initialize_bridge(pInitArgs, call);
    let_in_calls();
    lifecycle_unlock();
    (void)call.answer(rv);
    unlock_harness();
    return rv;
}

CK_RV CK_CALL C_Finalize(CK_VOID_PTR pReserved) {
    if (harness_in_use()) [[unlikely]] return finalize_harnessed(pReserved);
    return plainly_C_Finalize(pReserved);
}
