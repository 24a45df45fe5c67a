// What every function of the foreign Cryptoki library answers: a vendor
// code that neither the module nor the bridge ever gives, so that a call
// which reaches the foreign library instead of ours is plain to see.
#pragma once

#include "cryptoki.h"

inline constexpr CK_RV ForeignAnswer = CKR_VENDOR_DEFINED | 0xF0E1;
