/*
 * Prints a walk through a slot, its token and its mechanisms, then through one login and logout,
 * showing each return code beside the fields that came back. tour_token runs the helpers in order,
 * and they ask about slot 0 through the function list passed in. Nothing here calls C_Initialize,
 * so the module must be initialised beforehand.
 */
#include <cstdio>
#include <string>

#include "tour.h"

namespace {

void show_slot(CK_FUNCTION_LIST_PTR p11) {
    CK_ULONG count = 0;
    show("C_GetSlotList", p11->C_GetSlotList(CK_TRUE, nullptr, &count));
    CK_SLOT_ID slots[4] = {};
    // count is in/out: it goes in as the room in slots and comes back as the number filled in, so
    // it is set to 4 rather than left at the first call's answer.
    count = 4;
    show("C_GetSlotList", p11->C_GetSlotList(CK_TRUE, slots, &count));
    std::printf("  %lu slot, ID %lu\n", static_cast<unsigned long>(count), static_cast<unsigned long>(slots[0]));

    CK_SLOT_INFO slot{};
    show("C_GetSlotInfo", p11->C_GetSlotInfo(0, &slot));
    std::printf("  slotDescription     \"%s\"\n", text(slot.slotDescription, sizeof slot.slotDescription).c_str());
    std::printf("  manufacturerID      \"%s\"\n", text(slot.manufacturerID, sizeof slot.manufacturerID).c_str());
    std::printf("  flags               0x%lX (token present)\n", static_cast<unsigned long>(slot.flags));
    std::printf("  firmwareVersion     %u.%u\n", slot.firmwareVersion.major, slot.firmwareVersion.minor);
}

void show_token(CK_FUNCTION_LIST_PTR p11) {
    CK_TOKEN_INFO token{};
    show("C_GetTokenInfo", p11->C_GetTokenInfo(0, &token));
    std::printf("  label               \"%s\"\n", text(token.label, sizeof token.label).c_str());
    std::printf("  model               \"%s\"\n", text(token.model, sizeof token.model).c_str());
    std::printf("  serialNumber        \"%s\"\n", text(token.serialNumber, sizeof token.serialNumber).c_str());
    std::printf("  sessions            %lu of %lu\n", static_cast<unsigned long>(token.ulSessionCount),
                static_cast<unsigned long>(token.ulMaxSessionCount));
    std::printf("  PIN length          %lu to %lu\n", static_cast<unsigned long>(token.ulMinPinLen),
                static_cast<unsigned long>(token.ulMaxPinLen));
    // Cryptoki lays utcTime out as YYYYMMDDhhmmss and two reserved characters, so the hours start
    // at 8 and the seconds at 12. substr throws when its start lies past the end, so t must hold
    // at least 12 characters.
    const std::string t = text(token.utcTime, sizeof token.utcTime);
    std::printf("  utcTime             \"%s\" (%s-%s-%s %s:%s:%s UTC)\n", t.c_str(), t.substr(0, 4).c_str(),
                t.substr(4, 2).c_str(), t.substr(6, 2).c_str(), t.substr(8, 2).c_str(), t.substr(10, 2).c_str(),
                t.substr(12, 2).c_str());
    show_token_flags(p11);
}

void show_mechanisms(CK_FUNCTION_LIST_PTR p11) {
    CK_MECHANISM_TYPE types[8] = {};
    CK_ULONG count = 8;
    show("C_GetMechanismList", p11->C_GetMechanismList(0, types, &count));
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_MECHANISM_INFO info{};
        show("C_GetMechanismInfo", p11->C_GetMechanismInfo(0, types[i], &info));
        // A type other than CKM_MD5 prints as CKM_SHA_1, so a third mechanism would need a name of
        // its own here.
        std::printf("  0x%04lX %-9s key sizes %lu to %lu, flags 0x%lX (digest)\n",
                    static_cast<unsigned long>(types[i]), types[i] == CKM_MD5 ? "CKM_MD5" : "CKM_SHA_1",
                    static_cast<unsigned long>(info.ulMinKeySize), static_cast<unsigned long>(info.ulMaxKeySize),
                    static_cast<unsigned long>(info.flags));
    }
}

}  // namespace

void tour_token(CK_FUNCTION_LIST_PTR p11) {
    std::printf("\n== The slot and its token\n");
    show_slot(p11);
    show_token(p11);

    std::printf("\n== Mechanisms\n");
    show_mechanisms(p11);

    std::printf("\n== A session and the user PIN\n");
    CK_SESSION_HANDLE session = 0;
    show("C_OpenSession", p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    CK_SESSION_INFO info{};
    show("C_GetSessionInfo", p11->C_GetSessionInfo(session, &info));
    std::printf("  handle %lu, state %lu (read-only public), flags 0x%lX\n", static_cast<unsigned long>(session),
                static_cast<unsigned long>(info.state), static_cast<unsigned long>(info.flags));

    const std::string pin = user_pin();
    // The added character makes this PIN differ from the right one whatever user_pin returns. The
    // wrong try comes first because a logged-in user cannot log in again, and the flags are read
    // after each try to show what it changed.
    show("C_Login (wrong PIN)", login(p11, session, pin + "?"));
    show_token_flags(p11);
    show("C_Login (right PIN)", login(p11, session, pin));
    show_token_flags(p11);
    // info is filled again because login moves the session from state 0, CKS_RO_PUBLIC_SESSION, to
    // state 1, CKS_RO_USER_FUNCTIONS.
    show("C_GetSessionInfo", p11->C_GetSessionInfo(session, &info));
    std::printf("  state %lu (read-only user functions)\n", static_cast<unsigned long>(info.state));
    show("C_Logout", p11->C_Logout(session));
    show("C_CloseSession", p11->C_CloseSession(session));
}
