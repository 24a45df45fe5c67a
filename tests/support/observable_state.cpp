/*
 * Takes a snapshot of the module through four query calls, keeping each return code next to what
 * the call wrote. Two snapshots can then be compared field by field, and a failed comparison
 * prints both in readable form.
 */
#include "support/observable_state.h"

#include <cstring>
#include <iomanip>

#include "support/rv_names.h"

ObservableState observe(CK_FUNCTION_LIST_PTR p11) {
    // Zeroed first, so that fields a refused call leaves alone hold 0 and two snapshots of the
    // same refusal compare equal.
    ObservableState state{};
    CK_INFO info{};
    state.infoRv = p11->C_GetInfo(&info);
    state.sessionRv = p11->C_GetSessionInfo(0, &state.session);
    CK_TOKEN_INFO token{};
    state.tokenRv = p11->C_GetTokenInfo(0, &token);
    state.tokenFlags = token.flags;
    state.sessionCount = token.ulSessionCount;
    state.operationLength = sizeof state.operation;
    state.operationRv = p11->C_GetOperationState(0, state.operation, &state.operationLength);
    return state;
}

bool ObservableState::operator==(const ObservableState& other) const {
    // The whole operation buffer is compared, not just operationLength bytes, so a write beyond
    // the reported length counts as a difference too.
    return infoRv == other.infoRv && sessionRv == other.sessionRv && session.slotID == other.session.slotID &&
           session.state == other.session.state && session.flags == other.session.flags &&
           session.ulDeviceError == other.session.ulDeviceError && tokenRv == other.tokenRv &&
           tokenFlags == other.tokenFlags && sessionCount == other.sessionCount &&
           operationRv == other.operationRv && operationLength == other.operationLength &&
           std::memcmp(operation, other.operation, sizeof operation) == 0;
}

void PrintTo(const ObservableState& state, std::ostream* os) {
    *os << "{info " << rv_name(state.infoRv) << ", session " << rv_name(state.sessionRv) << " state "
        << state.session.state << " flags 0x" << std::hex << state.session.flags << std::dec << ", token "
        << rv_name(state.tokenRv) << " flags 0x" << std::hex << state.tokenFlags << std::dec << " sessions "
        << state.sessionCount << ", operation " << rv_name(state.operationRv) << " length "
        << state.operationLength << " bytes";
    // int{byte} prints a number instead of a character, and setw is repeated because it lasts for
    // one output: byte 10 appears as 0a.
    for (CK_BYTE byte : state.operation) *os << ' ' << std::hex << std::setw(2) << std::setfill('0') << int{byte};
    *os << std::dec << std::setfill(' ') << '}';
}
