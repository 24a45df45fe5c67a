/*
 * Defines the module's one state record, with its load values fixed at compile time.
 */
#include "module/module_state.h"

constinit ModuleState moduleState = {
    .initialized = false,
    .sessionOpen = false,
    .sessionInfo = {},
    .operation = {},
    .userPin = {.value = {}, .triesLeft = PIN_RETRY_LIMIT},
};
