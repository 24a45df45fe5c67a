#pragma once

#include <cstdint>

#include "cryptoki.h"
#include "state/pin_record.h"

// pin_effective_length is the number of bytes of pin.value up to and
// including its last non-zero byte, 0 for an all-zero value: zero bytes at the
// end of a PIN are not part of it, zero bytes inside it are. All 32 bytes are
// examined whatever they hold.
[[nodiscard]] uint32_t pin_effective_length(const PinRecord& pin);

// compare_pin answers CKR_OK when the ulPinLen bytes at pPin are exactly the
// PIN of pin, and CKR_PIN_INCORRECT otherwise. A length other than the
// effective length fails without reading pPin; at the effective length a null
// pPin is refused with CKR_DATA_INVALID. The bytes are compared in full, with
// no early exit at the first difference, no case folding and no trimming.
[[nodiscard]] CK_RV compare_pin(const PinRecord& pin, const CK_UTF8CHAR* pPin, CK_ULONG ulPinLen);
