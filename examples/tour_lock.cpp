// The last section of the tour: three wrong PINs lock the user PIN, and the
// lock holds until the library is loaded anew. It runs last because nothing
// after it can log in.
#include <cstdio>

#include "tour.h"

namespace {

void open_session(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE& session) {
    show("C_OpenSession", p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
}

}  // namespace

void tour_lock(CK_FUNCTION_LIST_PTR p11) {
    std::printf("\n== The PIN locked, step by step\n");
    CK_SESSION_HANDLE session = 0;
    open_session(p11, session);
    show_token_flags(p11);

    // A wrong PIN of a length the token accepts, so that each costs a try.
    const std::string pin = user_pin();
    const std::string wrong = pin + "?";
    const char* attempts[] = {"C_Login (wrong PIN, 1 of 3)", "C_Login (wrong PIN, 2 of 3)",
                              "C_Login (wrong PIN, 3 of 3)"};
    for (const char* attempt : attempts) {
        show(attempt, login(p11, session, wrong));
        show_token_flags(p11);
    }
    show("C_Login (right PIN)", login(p11, session, pin));
    show("C_CloseSession", p11->C_CloseSession(session));

    std::printf("  -- the retry counter outlives C_Finalize and C_Initialize\n");
    show("C_Finalize", p11->C_Finalize(nullptr));
    show("C_Initialize", p11->C_Initialize(nullptr));
    open_session(p11, session);
    show("C_Login (right PIN)", login(p11, session, pin));
    show_token_flags(p11);
    show("C_CloseSession", p11->C_CloseSession(session));
    std::printf("  only a new load of the library unlocks the PIN\n");
}
