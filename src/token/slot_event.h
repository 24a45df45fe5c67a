#pragma once

#include "cryptoki.h"

// wait_for_slot_event is C_WaitForSlotEvent, which has no guard: with
// CKF_DONT_BLOCK it answers CKR_NO_EVENT at once; otherwise it waits for an
// event that never comes and does not return, sleeping rather than spinning.
// It reads and writes no module state and never looks at pSlot.
[[nodiscard]] CK_RV wait_for_slot_event(CK_FLAGS flags);
