#include "module/library_info.h"

#include "module/padded_text.h"

namespace {

constexpr char RevisionKeyword[] = "$Revision: 1.8 $";
constexpr size_t RevisionPrefixLength = 11;  // "$Revision: "

struct RevisionNumbers {
    bool ok;
    int major;
    int minor;
};

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one "%d" the way the C library's formatted input does: blanks
// skipped, an optional sign, at least one digit.
constexpr bool read_int(const char*& text, int& value) {
    while (is_space(*text)) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return false;
    value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
    if (negative) value = -value;
    return true;
}

// The library version as "%d.%d" reads it from the revision text. The text
// is a constant, so it is read once, by the compiler.
constexpr RevisionNumbers read_revision(const char* text) {
    RevisionNumbers numbers{false, 0, 0};
    if (!read_int(text, numbers.major) || *text++ != '.' || !read_int(text, numbers.minor)) return numbers;
    numbers.ok = true;
    return numbers;
}

constexpr RevisionNumbers Revision = read_revision(RevisionKeyword + RevisionPrefixLength);
static_assert(Revision.ok, "the revision text gives no library version");
static_assert(Revision.major == 1 && Revision.minor == 8);

constexpr CK_INFO make_info_image() {
    CK_INFO info{};
    info.cryptokiVersion = {2, 10};
    pad_copy(info.manufacturerID, "Ostravel Proving Bureau");
    info.flags = 0;
    pad_copy(info.libraryDescription, "Quorbellane");
    // The low 8 bits of each number.
    info.libraryVersion = {static_cast<CK_BYTE>(Revision.major & 0xFF), static_cast<CK_BYTE>(Revision.minor & 0xFF)};
    return info;
}

constexpr CK_INFO InfoImage = make_info_image();

}  // namespace

CK_RV get_library_info(CK_INFO_PTR pInfo) {
    if (pInfo == nullptr) return CKR_DATA_INVALID;
    *pInfo = InfoImage;
    return CKR_OK;
}
