/*
 * Holds the module's one state record at its load values and copies its operation part out or in
 * whole.
 */
#include "frame/module_state.h"

constinit ModuleState moduleState = {
    .initialized = false,
    .sessionOpen = false,
    .sessionInfo = {},
    .operation = {},
    .userPin = {.value = {}, .triesLeft = PIN_RETRY_LIMIT},
};

void save_operation(OperationState& out) { out = moduleState.operation; }

void restore_operation(const OperationState& in) { moduleState.operation = in; }
