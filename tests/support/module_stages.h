// The states a test, the null sweep or a fuzz target brings a freshly loaded
// module into through its function list, the user PIN they log in with, and
// the one way they log in. Nothing here reports a failure itself: reach and
// wrong_logins say what went wrong, login and login_user answer the code.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cryptoki.h"

enum class Stage {
    loaded,        // as the library was loaded: not initialised
    initialized,   // C_Initialize, no session
    sessionOpen,   // the session open, nobody logged in
    loggedIn,      // the user logged in
    digestActive,  // logged in, with an MD5 digest of "abc" in progress
    pinLocked,     // the session open and the user PIN locked by three wrong PINs
};

// stage_name is a test-name-safe name of the stage, such as "SessionOpen".
const char* stage_name(Stage stage);
void PrintTo(Stage stage, std::ostream* os);

// reach brings a freshly loaded module into stage and answers "", or the
// first call that did not answer as it should and what it answered, such as
// "C_OpenSession answered CKR_SESSION_EXISTS". The handle of the session it
// opens is written to session when given.
std::string reach(CK_FUNCTION_LIST_PTR p11, Stage stage, CK_SESSION_HANDLE* session = nullptr);

// default_user_pin is the build's user PIN setting (the CMake cache entry
// QUORBELLANE_USER_PIN), which the module checks unless the environment
// names another.
std::string default_user_pin();

// user_pin is the user PIN the tests log in with: QUORBELLANE_USER_PIN from
// the environment when set, as the module reads it, otherwise the build's
// setting.
std::string user_pin();

// login offers pin for user in session, as its bytes and its length.
CK_RV login(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, std::string_view pin, CK_USER_TYPE user = CKU_USER);

// login_user logs the user in to session with user_pin.
CK_RV login_user(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session = 0);

// wrong_pin is user_pin with its last byte changed: as long as the right
// one, so that every offer of it is compared and costs a try.
std::string wrong_pin();

// wrong_logins offers wrong_pin count times and answers "", or what the
// first offer that was not refused with CKR_PIN_INCORRECT answered.
std::string wrong_logins(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, int count);
