// The bridge's own slot calls: the token information, which counts the
// bridge's sessions, and the wait for slot events, which C_Finalize ends
// and a removal or an insertion of the token reports; each its own way and
// its entry point.
#include "bridge/bridge_calls.h"
#include "bridge/bridge_harness_call.h"
#include "bridge/bridge_settings.h"
#include "bridge/bridge_slot_wait.h"

namespace {

// The token's answer without waiting; a wait is the bridge's own, which
// C_Finalize ends, and takes no lock of the calls.
CK_RV wait_plainly(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
    if ((flags & CKF_DONT_BLOCK) != 0) return served::C_WaitForSlotEvent(bridge_token(), flags, pSlot, pReserved);
    return wait_until_finalized();
}

// The slot's event, reported: slot 0 at pSlot. A null pSlot is refused and
// the event stays for another call.
CK_RV report_event(CK_SLOT_ID_PTR pSlot) {
    if (pSlot == nullptr) return CKR_DATA_INVALID;
    *pSlot = 0;
    return CKR_OK;
}

// The wait through the harness: its rule answers at once; otherwise a
// pending event is reported, with or without CKF_DONT_BLOCK, and a wait for
// one holds no lock and steps out of the harness, so that a C_Initialize
// or a fork is not held up by it.
[[gnu::noinline, gnu::cold]] CK_RV wait_harnessed(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
    debug_trace("C_WaitForSlotEvent()");
    if (!call_in_harness(CallId::C_WaitForSlotEvent)) return wait_plainly(flags, pSlot, pReserved);
    const uint64_t begun = finalizations();
    const uint64_t words[] = {as_word(flags), as_word(pSlot), as_word(pReserved)};
    HarnessCall call(CallId::C_WaitForSlotEvent, words);
    if (!call.in_force()) {
        call.step_out();
        return wait_plainly(flags, pSlot, pReserved);
    }
    call.arrive();
    CK_RV rv = call.before_token();
    if (rv == CKR_OK && (flags & CKF_DONT_BLOCK) != 0) {
        rv = take_slot_event(pSlot != nullptr) ? report_event(pSlot) : wait_plainly(flags, pSlot, pReserved);
    } else if (rv == CKR_OK) {
        call.step_out();
        rv = wait_for_slot_event(pSlot != nullptr, begun);
        call.step_in();
        if (rv == CKR_OK) rv = report_event(pSlot);
    }
    return call.answer(call.returned(rv));
}

[[gnu::noinline]] CK_RV plainly_C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    debug_trace("C_GetTokenInfo()");
    return on_token(slotID, [&](TokenState& token) {
        const CK_RV rv = served::C_GetTokenInfo(token, pInfo);
        if (rv != CKR_OK) return rv;
        pInfo->ulMaxSessionCount = BRIDGE_MAX_SESSIONS;
        // Without the setting the token's own read/write figures stand.
        if (bridge_settings().rwSessions) {
            pInfo->ulMaxRwSessionCount = BRIDGE_MAX_SESSIONS;
            pInfo->ulRwSessionCount = token.rwSessionCount.load(std::memory_order_relaxed);
        }
        return rv;
    });
}

}  // namespace

ENTRY_POINT(C_GetTokenInfo, (CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo), (slotID, pInfo))

CK_RV CK_CALL C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
    if (harness_in_use()) [[unlikely]] return wait_harnessed(flags, pSlot, pReserved);
    debug_trace("C_WaitForSlotEvent()");
    return wait_plainly(flags, pSlot, pReserved);
}
