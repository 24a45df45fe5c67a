// How each of the 68 calls is routed: which guard opens it, and what it does
// with the state the token's sessions share (state/token_state.h). One
// table for every place that must know: the token's entry points
// (entry/entry_points.cpp), the declarations of the calls it serves
// (state/served_calls.h) and the bridge's routing (bridge/bridge_routes.cpp).
//
// ROUTE_<name> is (guard, shared):
//   guard   free: no guard (C_Initialize, C_GetFunctionList, C_WaitForSlotEvent);
//           library: the module guard; slot: the slot guard, on the first
//           argument; opens: the slot guard, and the call opens a session
//           record; session: the session guard, on the first argument.
//   shared  untouched: reads nothing of the shared state that a call may
//           change but the login state, which it reads once; read: reads
//           the counts or the PIN's counter; changed: changes shared state.
#pragma once

#define ROUTE_C_Initialize free, changed
#define ROUTE_C_Finalize library, changed
#define ROUTE_C_GetInfo library, untouched
#define ROUTE_C_GetFunctionList free, untouched

#define ROUTE_C_GetSlotList library, untouched
#define ROUTE_C_GetSlotInfo slot, untouched
#define ROUTE_C_GetTokenInfo slot, read
#define ROUTE_C_GetMechanismList slot, untouched
#define ROUTE_C_GetMechanismInfo slot, untouched
#define ROUTE_C_InitToken slot, untouched
#define ROUTE_C_InitPIN session, untouched
#define ROUTE_C_SetPIN session, untouched

#define ROUTE_C_OpenSession opens, changed
#define ROUTE_C_CloseSession session, changed
#define ROUTE_C_CloseAllSessions slot, changed
#define ROUTE_C_GetSessionInfo session, untouched
#define ROUTE_C_GetOperationState session, untouched
#define ROUTE_C_SetOperationState session, untouched
#define ROUTE_C_Login session, changed
#define ROUTE_C_Logout session, changed

#define ROUTE_C_CreateObject session, untouched
#define ROUTE_C_CopyObject session, untouched
#define ROUTE_C_DestroyObject session, untouched
#define ROUTE_C_GetObjectSize session, untouched
#define ROUTE_C_GetAttributeValue session, untouched
#define ROUTE_C_SetAttributeValue session, untouched
#define ROUTE_C_FindObjectsInit session, untouched
#define ROUTE_C_FindObjects session, untouched
#define ROUTE_C_FindObjectsFinal session, untouched

#define ROUTE_C_EncryptInit session, untouched
#define ROUTE_C_Encrypt session, untouched
#define ROUTE_C_EncryptUpdate session, untouched
#define ROUTE_C_EncryptFinal session, untouched
#define ROUTE_C_DecryptInit session, untouched
#define ROUTE_C_Decrypt session, untouched
#define ROUTE_C_DecryptUpdate session, untouched
#define ROUTE_C_DecryptFinal session, untouched

#define ROUTE_C_DigestInit session, untouched
#define ROUTE_C_Digest session, untouched
#define ROUTE_C_DigestUpdate session, untouched
#define ROUTE_C_DigestKey session, untouched
#define ROUTE_C_DigestFinal session, untouched

#define ROUTE_C_SignInit session, untouched
#define ROUTE_C_Sign session, untouched
#define ROUTE_C_SignUpdate session, untouched
#define ROUTE_C_SignFinal session, untouched
#define ROUTE_C_SignRecoverInit session, untouched
#define ROUTE_C_SignRecover session, untouched
#define ROUTE_C_VerifyInit session, untouched
#define ROUTE_C_Verify session, untouched
#define ROUTE_C_VerifyUpdate session, untouched
#define ROUTE_C_VerifyFinal session, untouched
#define ROUTE_C_VerifyRecoverInit session, untouched
#define ROUTE_C_VerifyRecover session, untouched

#define ROUTE_C_DigestEncryptUpdate session, untouched
#define ROUTE_C_DecryptDigestUpdate session, untouched
#define ROUTE_C_SignEncryptUpdate session, untouched
#define ROUTE_C_DecryptVerifyUpdate session, untouched

#define ROUTE_C_GenerateKey session, untouched
#define ROUTE_C_GenerateKeyPair session, untouched
#define ROUTE_C_WrapKey session, untouched
#define ROUTE_C_UnwrapKey session, untouched
#define ROUTE_C_DeriveKey session, untouched

#define ROUTE_C_SeedRandom session, untouched
#define ROUTE_C_GenerateRandom session, untouched

#define ROUTE_C_GetFunctionStatus session, untouched
#define ROUTE_C_CancelFunction session, untouched
#define ROUTE_C_WaitForSlotEvent free, untouched

// ROUTE_GUARD(name) and ROUTE_SHARED(name) are the two columns of a row;
// a function without a row does not compile.
#define ROUTE_GUARD(name) ROUTE_FIRST_OF(ROUTE_##name)
#define ROUTE_SHARED(name) ROUTE_SECOND_OF(ROUTE_##name)
#define ROUTE_FIRST_OF(row) ROUTE_FIRST(row)
#define ROUTE_SECOND_OF(row) ROUTE_SECOND(row)
#define ROUTE_FIRST(guard, shared) guard
#define ROUTE_SECOND(guard, shared) shared

// Pieces of a row of include/cryptoki_functions.h, for the routes' uses: the
// whole list after a leading comma (WITH_ALL), the list without its first
// item after a leading comma when anything is left (WITH_REST), and the first
// item (FIRST_ITEM). Used on a parameter list or an argument list alike.
#define WITH_ALL(...) , __VA_ARGS__
#define WITH_REST(first, ...) __VA_OPT__(, __VA_ARGS__)
#define FIRST_ITEM(first, ...) first

#define ROUTE_PASTE(a, b) a##b
#define ROUTE_PASTE_OF(a, b) ROUTE_PASTE(a, b)
