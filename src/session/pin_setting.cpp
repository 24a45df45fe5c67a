#include "session/pin_setting.h"

#include <cstdlib>
#include <cstring>


#ifndef QUORBELLANE_DEFAULT_USER_PIN
#error "QUORBELLANE_DEFAULT_USER_PIN must be set by the build"
#endif

namespace {

enum class PinSetting : unsigned char { unread, accepted, refused };

constinit PinSetting pinSetting = PinSetting::unread;

PinSetting read_pin_setting(PinRecord& pin) {
    const char* text = std::getenv("QUORBELLANE_USER_PIN");
    if (text == nullptr) text = QUORBELLANE_DEFAULT_USER_PIN;
    const size_t length = std::strlen(text);
    if (length < PIN_MIN_LEN || length > PIN_MAX_LEN) return PinSetting::refused;
    std::memset(pin.value, 0, sizeof pin.value);
    std::memcpy(pin.value, text, length);
    return PinSetting::accepted;
}

}  // namespace

CK_RV load_pin_setting(PinRecord& pin) {
    if (pinSetting == PinSetting::unread) pinSetting = read_pin_setting(pin);
    return pinSetting == PinSetting::accepted ? CKR_OK : CKR_GENERAL_ERROR;
}
