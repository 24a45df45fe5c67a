#include "module/library_info.h"

#include <cstdio>

#include "module/padded_text.h"

namespace {

constexpr char RevisionKeyword[] = "$Revision: 1.8 $";
constexpr size_t RevisionPrefixLength = 11;  // "$Revision: "

constexpr CK_INFO make_info_image() {
    CK_INFO info{};
    info.cryptokiVersion = {2, 10};
    pad_copy(info.manufacturerID, "Ostravel Proving Bureau");
    info.flags = 0;
    pad_copy(info.libraryDescription, "Quorbellane");
    info.libraryVersion = {0, 0};
    return info;
}

constexpr CK_INFO InfoImage = make_info_image();

}  // namespace

CK_RV get_library_info(CK_INFO_PTR pInfo) {
    if (pInfo == nullptr) return CKR_DATA_INVALID;
    *pInfo = InfoImage;
    int major = 0;
    int minor = 0;
    if (std::sscanf(RevisionKeyword + RevisionPrefixLength, "%d.%d", &major, &minor) != 2) {
        return CKR_FUNCTION_FAILED;
    }
    pInfo->libraryVersion.major = static_cast<CK_BYTE>(major & 0xFF);
    pInfo->libraryVersion.minor = static_cast<CK_BYTE>(minor & 0xFF);
    return CKR_OK;
}
