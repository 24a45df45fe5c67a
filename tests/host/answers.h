// How the host tests note a wrong answer: scenarios run in a child process,
// where a test assertion would be lost, so they collect their faults as text.
#pragma once

#include <string>

#include "cryptoki.h"
#include "support/rv_names.h"

inline void expect_answer(std::string& faults, const std::string& what, CK_RV expected, CK_RV answer) {
    if (answer != expected) faults += what + " answers " + rv_name(answer) + ", not " + rv_name(expected) + "\n";
}
