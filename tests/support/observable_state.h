// What a caller can see of the module's state through calls that change
// nothing: whether it is initialised, the session information, the token's
// flags and session count, and the saved operation state, which holds the
// digest and the search stack. The token's clock is left out: it moves.
#pragma once

#include <ostream>

#include "cryptoki.h"

struct ObservableState {
    CK_RV infoRv;
    CK_RV sessionRv;
    CK_SESSION_INFO session;
    CK_RV tokenRv;
    CK_FLAGS tokenFlags;
    CK_ULONG sessionCount;
    CK_RV operationRv;
    CK_ULONG operationLength;
    CK_BYTE operation[120];

    bool operator==(const ObservableState& other) const;
};

// observe reads the state through the function list, with session handle 0.
ObservableState observe(CK_FUNCTION_LIST_PTR p11);

void PrintTo(const ObservableState& state, std::ostream* os);
