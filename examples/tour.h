// Shared helpers of the tour and the sections it walks through, one file a
// section.
#pragma once

#include <string>

#include "cryptoki.h"

// rv_name gives a return code's standard name.
const char* rv_name(CK_RV rv);

// show prints a call and its return code by name, and returns the code.
CK_RV show(const char* call, CK_RV rv);

// text turns a blank-padded field into a string, padding kept.
std::string text(const CK_UTF8CHAR* field, size_t size);

// user_pin is the PIN the token checks: QUORBELLANE_USER_PIN from the
// environment when set, otherwise the one the module was built with.
std::string user_pin();

// login logs the normal user in with pin.
CK_RV login(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const std::string& pin);

// show_token_flags prints the token's flags by name, the PIN state among them.
void show_token_flags(CK_FUNCTION_LIST_PTR p11);

void tour_library(CK_FUNCTION_LIST_PTR p11);
void tour_token(CK_FUNCTION_LIST_PTR p11);
void tour_objects(CK_FUNCTION_LIST_PTR p11);
void tour_digests(CK_FUNCTION_LIST_PTR p11);
void tour_lock(CK_FUNCTION_LIST_PTR p11);
