// The two entry points that read or match CKA_LABEL: under the plain-labels
// setting the token serves them with the label shown without its
// terminating zero, otherwise exactly as the token's own calls.
#include "bridge/bridge_lock.h"
#include "bridge/bridge_sessions.h"
#include "bridge/bridge_settings.h"
#include "frame/token_interface.h"

CK_RV CK_CALL C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                                  CK_ULONG ulCount) {
    debug_trace("C_GetAttributeValue()");
    return under_lock([&] {
        const CK_SESSION_HANDLE tokenSession = token_handle_for(hSession);
        if (bridge_settings().plainLabels) {
            return plain_labels::C_GetAttributeValue(tokenSession, hObject, pTemplate, ulCount);
        }
        return untraced::C_GetAttributeValue(tokenSession, hObject, pTemplate, ulCount);
    });
}

CK_RV CK_CALL C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    debug_trace("C_FindObjectsInit()");
    return under_lock([&] {
        const CK_SESSION_HANDLE tokenSession = token_handle_for(hSession);
        if (bridge_settings().plainLabels) return plain_labels::C_FindObjectsInit(tokenSession, pTemplate, ulCount);
        return untraced::C_FindObjectsInit(tokenSession, pTemplate, ulCount);
    });
}
