// Another library's Cryptoki functions: all 68 names, each answering
// ForeignAnswer without looking at its arguments. Built as a shared library
// that the interposition tests load globally, and into a program that
// exports the names itself.
#include "cryptoki.h"
#include "host/foreign_answer.h"

namespace {

template <typename... Arguments>
CK_RV foreign_answer(Arguments...) {
    return ForeignAnswer;
}

}  // namespace

#define CK_FUNCTION(name, parameters, arguments) \
    CK_RV CK_CALL name parameters { return foreign_answer arguments; }
#include "cryptoki_functions.h"
#undef CK_FUNCTION
