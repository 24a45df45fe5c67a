#pragma once

#include "cryptoki.h"
#include "state/pin_record.h"

// load_pin_setting reads the user PIN setting once per load of the library:
// the environment variable QUORBELLANE_USER_PIN when present, otherwise the
// default chosen when the module was built. A setting of 4 to 32 bytes is
// stored in pin's value (its tries are left alone) and every call answers
// CKR_OK; any other length is refused, and every call of this load answers
// CKR_GENERAL_ERROR. The PIN is never printed.
[[nodiscard]] CK_RV load_pin_setting(PinRecord& pin);
