// ModuleState: everything the module remembers, in one record with static
// storage. It holds its load values until C_Initialize; nothing survives an
// unload of the library.
#pragma once

#include <type_traits>

#include "cryptoki.h"
#include "frame/operation_state.h"
#include "session/pin_record.h"

struct ModuleState {
    bool initialized;
    bool sessionOpen;  // meaningful only while initialized
    CK_SESSION_INFO sessionInfo;
    OperationState operation;
    PinRecord userPin;
};

static_assert(std::is_trivially_destructible_v<ModuleState>);
static_assert(std::is_trivially_copyable_v<ModuleState>);

extern ModuleState moduleState;

