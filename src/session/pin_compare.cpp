#include "session/pin_compare.h"

uint32_t pin_effective_length(const PinRecord& pin) {
    // Scanning every byte keeps the time independent of where the PIN ends.
    uint32_t length = 0;
    for (uint32_t i = 0; i < PIN_MAX_LEN; ++i) {
        const uint32_t nonZero = pin.value[i] != 0 ? 1U : 0U;
        length = nonZero * (i + 1) + (1U - nonZero) * length;
    }
    return length;
}

CK_RV compare_pin(const PinRecord& pin, const CK_UTF8CHAR* pPin, CK_ULONG ulPinLen) {
    const uint32_t length = pin_effective_length(pin);
    if (ulPinLen != length) return CKR_PIN_INCORRECT;
    if (pPin == nullptr) return CKR_DATA_INVALID;
    // Every byte is compared, so the time taken does not tell how many of
    // the leading bytes were right.
    unsigned difference = 0;
    for (uint32_t i = 0; i < length; ++i) difference |= static_cast<unsigned>(pin.value[i] ^ pPin[i]);
    return difference == 0 ? CKR_OK : CKR_PIN_INCORRECT;
}
