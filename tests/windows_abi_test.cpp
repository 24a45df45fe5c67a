// The Cryptoki ABI of Windows as the DLL writes and reads it: structures
// packed to 1 byte, CK_ULONG 4 bytes, pointers 4 bytes on x86 and 8 on x64,
// CK_ULONG values little-endian. Every structure the module fills is checked
// byte for byte at its literal offsets, between guard bytes that must stay
// untouched; the records the module reads are built byte by byte.
#if defined(_WIN32)

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

// The two layouts: a literal for x86, one for x64.
#if defined(_WIN64)
constexpr size_t Pointer = 8;
// Both values are written at each use and the preprocessor keeps one, so the result stays a
// constant that can serve as a template argument such as Guarded<X86_X64(24, 44)>.
#define X86_X64(x86, x64) (x64)
#else
constexpr size_t Pointer = 4;
#define X86_X64(x86, x64) (x86)
#endif

// Neither zero nor a blank, so zero fill or text padding that runs past a structure shows up. A
// stray write of this same value would not.
constexpr unsigned char Guard = 0xA5;
constexpr size_t GuardSize = 8;

// A structure image of Size bytes followed by guard bytes.
template <size_t Size>
struct Guarded {
    // The fill covers the structure's own bytes too, so a field the module leaves unwritten reads
    // back as 0xA5 bytes and fails its comparison instead of passing as zero.
    Guarded() { bytes.fill(Guard); }

    template <typename T>
    T* as() {
        // The literal Size must match the compiled type. Otherwise the guard would not begin right
        // behind the structure, and a larger type would reach into it or past it.
        static_assert(sizeof(T) == Size);
        return reinterpret_cast<T*>(bytes.data());
    }

    unsigned long word(size_t offset) const {
        // Assembles the value from single bytes, so it depends neither on alignment nor on the
        // compiled structure: 6F 04 00 00 gives 0x46F. Each byte is widened to unsigned long
        // first, because shifting a promoted int left by 24 could reach the sign bit. The offset
        // is not checked; four bytes must remain from it.
        return static_cast<unsigned long>(bytes[offset]) | static_cast<unsigned long>(bytes[offset + 1]) << 8 |
               static_cast<unsigned long>(bytes[offset + 2]) << 16 |
               static_cast<unsigned long>(bytes[offset + 3]) << 24;
    }

    std::string text(size_t offset, size_t size) const {
        // The explicit size keeps zero bytes in the string, so a field that is zero-terminated
        // rather than blank-padded compares unequal.
        return std::string(reinterpret_cast<const char*>(bytes.data() + offset), size);
    }

    bool guard_intact() const {
        for (size_t i = Size; i < bytes.size(); ++i) {
            if (bytes[i] != Guard) return false;
        }
        return true;
    }

    // One contiguous array, structure first and guard behind it, so a write past the structure's
    // end lands in the guard.
    std::array<unsigned char, Size + GuardSize> bytes;
};

// A blank-padded text field at its offset.
struct TextField {
    size_t offset;
    const char* text;
    size_t size;
};

template <size_t Size>
void expect_text_fields(const Guarded<Size>& block, std::initializer_list<TextField> fields) {
    for (const TextField& field : fields) {
        std::string expected(field.text);
        // Pads with blanks up to the field width: "Soft" in a 16-byte field becomes four letters
        // and twelve blanks. A text longer than the field would be cut to it.
        expected.resize(field.size, ' ');
        EXPECT_EQ(block.text(field.offset, field.size), expected) << "byte " << field.offset;
    }
}

struct LayoutRow {
    const char* name;
    size_t actual;
    size_t expected;
};

TEST(WindowsAbi, StructuresArePackedToOneByte) {
    // Offsets are listed beside sizes because a total can be right while a member sits wrong.
    // Packing shows in CK_ATTRIBUTE on x64: 4 + 8 + 4 = 16 bytes, with ulValueLen at 12, where
    // natural alignment would move the pointer to 8.
    const LayoutRow sizes[] = {
        {"CK_ULONG", sizeof(CK_ULONG), 4},
        {"CK_VOID_PTR", sizeof(CK_VOID_PTR), X86_X64(4, 8)},
        {"CK_VERSION", sizeof(CK_VERSION), 2},
        {"CK_INFO", sizeof(CK_INFO), 72},
        {"CK_SLOT_INFO", sizeof(CK_SLOT_INFO), 104},
        {"CK_TOKEN_INFO", sizeof(CK_TOKEN_INFO), 160},
        {"CK_SESSION_INFO", sizeof(CK_SESSION_INFO), 16},
        {"CK_MECHANISM_INFO", sizeof(CK_MECHANISM_INFO), 12},
        {"CK_MECHANISM", sizeof(CK_MECHANISM), X86_X64(12, 16)},
        {"CK_ATTRIBUTE", sizeof(CK_ATTRIBUTE), X86_X64(12, 16)},
        {"CK_DATE", sizeof(CK_DATE), 8},
        {"CK_C_INITIALIZE_ARGS", sizeof(CK_C_INITIALIZE_ARGS), X86_X64(24, 44)},
        {"CK_FUNCTION_LIST", sizeof(CK_FUNCTION_LIST), X86_X64(274, 546)},
        {"CK_INFO.flags", offsetof(CK_INFO, flags), 34},
        {"CK_INFO.libraryVersion", offsetof(CK_INFO, libraryVersion), 70},
        {"CK_TOKEN_INFO.flags", offsetof(CK_TOKEN_INFO, flags), 96},
        {"CK_TOKEN_INFO.utcTime", offsetof(CK_TOKEN_INFO, utcTime), 144},
        {"CK_ATTRIBUTE.pValue", offsetof(CK_ATTRIBUTE, pValue), 4},
        {"CK_ATTRIBUTE.ulValueLen", offsetof(CK_ATTRIBUTE, ulValueLen), X86_X64(8, 12)},
        {"CK_MECHANISM.ulParameterLen", offsetof(CK_MECHANISM, ulParameterLen), X86_X64(8, 12)},
        {"CK_C_INITIALIZE_ARGS.flags", offsetof(CK_C_INITIALIZE_ARGS, flags), X86_X64(16, 32)},
        {"CK_C_INITIALIZE_ARGS.pReserved", offsetof(CK_C_INITIALIZE_ARGS, pReserved), X86_X64(20, 36)},
        {"CK_FUNCTION_LIST.C_Initialize", offsetof(CK_FUNCTION_LIST, C_Initialize), 2},
        {"CK_FUNCTION_LIST.C_WaitForSlotEvent", offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent), X86_X64(270, 538)},
    };
    for (const LayoutRow& row : sizes) EXPECT_EQ(row.actual, row.expected) << row.name;
}

using WindowsFunctionListTest = LoadedTest;

// The list's entries follow its two version bytes directly and are the DLL's
// exported functions.
TEST_F(WindowsFunctionListTest, FunctionListEntriesFollowTheVersionBytes) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p11);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 10);
    // An entry's offset is 2 + index * Pointer. C_GetFunctionList has index 3, hence 2 + 3 * 4 =
    // 14 on x86 and 2 + 3 * 8 = 26 on x64. The last entry, index 67, ends exactly at the
    // structure's size of 274 or 546.
    const std::pair<size_t, const char*> entries[] = {{2, "C_Initialize"},
                                                      {X86_X64(6, 10), "C_Finalize"},
                                                      {X86_X64(14, 26), "C_GetFunctionList"},
                                                      {X86_X64(270, 538), "C_WaitForSlotEvent"}};
    for (const auto& [offset, name] : entries) {
        void* entry = nullptr;
        // The entries lie at offsets that are not multiples of the pointer size, so the pointer is
        // copied out bytewise instead of being read through a cast.
        std::memcpy(&entry, bytes + offset, sizeof entry);
        EXPECT_EQ(entry, module_symbol(name)) << name << " at byte " << offset;
    }
}

using WindowsRecordTest = InitializedTest;

TEST_F(WindowsRecordTest, GetInfoWritesItsSeventyTwoBytes) {
    Guarded<72> block;
    ASSERT_RV(CKR_OK, p11->C_GetInfo(block.as<CK_INFO>()));
    EXPECT_EQ(block.bytes[0], 2);
    EXPECT_EQ(block.bytes[1], 10);
    expect_text_fields(block, {{2, "Ostravel Proving Bureau", 32}, {38, "Quorbellane", 32}});
    EXPECT_EQ(block.word(34), 0UL);
    EXPECT_EQ(block.bytes[70], 1);
    EXPECT_EQ(block.bytes[71], 8);
    EXPECT_TRUE(block.guard_intact());
}

TEST_F(WindowsRecordTest, GetSlotInfoWritesItsHundredAndFourBytes) {
    Guarded<104> block;
    ASSERT_RV(CKR_OK, p11->C_GetSlotInfo(0, block.as<CK_SLOT_INFO>()));
    expect_text_fields(block, {{0, "Quorbellane software slot", 64}, {64, "Ostravel Proving Bureau", 32}});
    EXPECT_EQ(block.word(96), CKF_TOKEN_PRESENT);
    // Two version pairs, major before minor: hardware 0.0, then firmware 1.0.
    const std::vector<unsigned char> versions(block.bytes.begin() + 100, block.bytes.begin() + 104);
    EXPECT_EQ(versions, (std::vector<unsigned char>{0, 0, 1, 0}));
    EXPECT_TRUE(block.guard_intact());
}

TEST_F(WindowsRecordTest, GetTokenInfoWritesItsHundredAndSixtyBytes) {
    Guarded<160> block;
    ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, block.as<CK_TOKEN_INFO>()));
    expect_text_fields(block, {{0, "Quorbellane", 32},
                               {32, "Ostravel Proving Bureau", 32},
                               {64, "Soft", 16},
                               {80, "0000000000000000", 16}});
    // Consecutive four-byte words from the flags at 96 onward. The word at 140 is no CK_ULONG but
    // the two version pairs taken together, all zero.
    const std::pair<size_t, unsigned long> words[] = {
        {96, 0x46F},  {100, 1},           {104, 0},           {108, 1},           {112, 0},           {116, 32},
        {120, 4},     {124, 0xFFFFFFFF},  {128, 0xFFFFFFFF},  {132, 0xFFFFFFFF},  {136, 0xFFFFFFFF},  {140, 0},
    };
    for (const auto& [offset, value] : words) EXPECT_EQ(block.word(offset), value) << "byte " << offset;
    // The clock value changes from run to run, so its fourteen characters are only required to be
    // digits. The two reserved characters after them are fixed.
    for (size_t i = 144; i < 158; ++i) EXPECT_TRUE(block.bytes[i] >= '0' && block.bytes[i] <= '9') << "byte " << i;
    EXPECT_EQ(block.text(158, 2), "00");
    EXPECT_TRUE(block.guard_intact());
}

using WindowsSessionRecordTest = SessionTest;

TEST_F(WindowsSessionRecordTest, GetSessionInfoWritesItsSixteenBytes) {
    Guarded<16> block;
    ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(session, block.as<CK_SESSION_INFO>()));
    EXPECT_EQ(block.word(0), 0UL);
    EXPECT_EQ(block.word(4), CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(block.word(8), CKF_SERIAL_SESSION);
    EXPECT_EQ(block.word(12), 0UL);
    EXPECT_TRUE(block.guard_intact());
}

TEST_F(WindowsRecordTest, MechanismsAreFourByteWords) {
    Guarded<8> list;
    // The count is in mechanisms, not bytes: two entries of four bytes fill the 8-byte block
    // exactly, so eight-byte entries would run into the guard.
    CK_ULONG count = 2;
    ASSERT_RV(CKR_OK, p11->C_GetMechanismList(0, reinterpret_cast<CK_MECHANISM_TYPE_PTR>(list.bytes.data()), &count));
    EXPECT_EQ(count, 2UL);
    EXPECT_EQ(list.word(0), CKM_MD5);
    EXPECT_EQ(list.word(4), CKM_SHA_1);
    EXPECT_TRUE(list.guard_intact());

    Guarded<12> info;
    ASSERT_RV(CKR_OK, p11->C_GetMechanismInfo(0, CKM_SHA_1, info.as<CK_MECHANISM_INFO>()));
    EXPECT_EQ(info.word(0), 0UL);
    EXPECT_EQ(info.word(4), 0UL);
    EXPECT_EQ(info.word(8), CKF_DIGEST);
    EXPECT_TRUE(info.guard_intact());
}

// CK_ULONG-valued attributes are four bytes long, little-endian.
TEST_F(WindowsSessionRecordTest, UlongAttributesAreFourBytes) {
    const std::pair<CK_ATTRIBUTE_TYPE, unsigned long> attributes[] = {
        {CKA_CLASS, CKO_CERTIFICATE}, {CKA_CERTIFICATE_TYPE, CKC_X_509}};
    for (const auto& [type, value] : attributes) {
        // A null value pointer asks for the length alone; the second call below fetches the value.
        CK_ATTRIBUTE query{type, nullptr, 0};
        ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, 3, &query, 1));
        EXPECT_EQ(query.ulValueLen, 4UL) << "attribute " << type;

        Guarded<4> bytes;
        // The offered length is the whole array, 4 + 8 = 12 bytes, so the module is told it may
        // write over the guard. Only a value that is really four bytes long leaves the guard
        // intact and reports 4.
        CK_ATTRIBUTE read{type, bytes.bytes.data(), static_cast<CK_ULONG>(bytes.bytes.size())};
        ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, 3, &read, 1));
        EXPECT_EQ(read.ulValueLen, 4UL);
        EXPECT_EQ(bytes.word(0), value) << "attribute " << type;
        EXPECT_TRUE(bytes.guard_intact());
    }
}

// A template as the caller lays it out: records of type, value pointer and
// length, the pointer at byte 4 (not aligned to its size on x64) and the
// length right after it. The module reads each record at these offsets and
// writes back only the lengths.
class TemplateImage {
public:
    // 12 bytes on x86 and 16 on x64, the same as sizeof(CK_ATTRIBUTE) in the layout test. The cast
    // in records() relies on this.
    static constexpr size_t Record = 4 + Pointer + 4;

    // Records start out as guard bytes, pointer included, so each one must be set before the image
    // goes to the module.
    explicit TemplateImage(size_t records) : bytes_(records * Record + GuardSize, Guard) {}

    // The record index is not checked and must be below the count given to the constructor. On
    // x64, record 2 starts at byte 32, with its pointer at 36 and its length at 44.
    void set(size_t record, CK_ULONG type, void* value, CK_ULONG length) {
        unsigned char* at = bytes_.data() + record * Record;
        put_word(at, type);
        const auto address = reinterpret_cast<uintptr_t>(value);
        // Stops at the pointer's width, since on x86 a shift of 32 or more would exceed the width
        // of uintptr_t.
        for (size_t i = 0; i < Pointer; ++i) at[4 + i] = static_cast<unsigned char>(address >> (8 * i));
        put_word(at + 4 + Pointer, length);
    }

    unsigned long length(size_t record) const {
        const unsigned char* at = bytes_.data() + record * Record + 4 + Pointer;
        // Only the top byte needs the cast: 0xFF shifted by 24 does not fit a signed int, and the
        // all-ones length must come back as 0xFFFFFFFF.
        return at[0] | at[1] << 8 | at[2] << 16 | static_cast<unsigned long>(at[3]) << 24;
    }

    // Points into the image's own storage, so the image must outlive the call and the lengths the
    // module writes can be read back with length().
    CK_ATTRIBUTE_PTR records() { return reinterpret_cast<CK_ATTRIBUTE_PTR>(bytes_.data()); }

    bool guard_intact() const {
        for (size_t i = bytes_.size() - GuardSize; i < bytes_.size(); ++i) {
            if (bytes_[i] != Guard) return false;
        }
        return true;
    }

private:
    static void put_word(unsigned char* at, CK_ULONG value) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
    }

    std::vector<unsigned char> bytes_;
};

TEST_F(WindowsSessionRecordTest, TemplateRecordsAreReadAtTheirPackedOffsets) {
    Guarded<8> value;
    Guarded<2> tooSmall;
    // One record for each outcome in a single call: a buffer that fits, a null pointer that asks
    // for the length, and a buffer that is too small.
    TemplateImage image(3);
    image.set(0, CKA_VALUE, value.bytes.data(), 8);
    image.set(1, CKA_LABEL, nullptr, 0);
    image.set(2, CKA_APPLICATION, tooSmall.bytes.data(), 2);
    // The error concerns the third record only. The checks below require the first value to be
    // written and the first two lengths to be filled in all the same.
    EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11->C_GetAttributeValue(session, 2, image.records(), 3));
    const std::vector<unsigned char> written(value.bytes.begin(), value.bytes.begin() + 8);
    EXPECT_EQ(written, (std::vector<unsigned char>{0xCA, 0xFE, 0xBA, 0xBE, 0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_TRUE(value.guard_intact());
    EXPECT_EQ(image.length(0), 8UL);
    EXPECT_EQ(image.length(1), 14UL);
    // A CK_ULONG of -1 in four bytes, marking the value that did not fit. Its buffer must keep its
    // first byte.
    EXPECT_EQ(image.length(2), 0xFFFFFFFFUL);
    EXPECT_EQ(tooSmall.bytes[0], Guard);
    EXPECT_TRUE(image.guard_intact());
}

// The initialise arguments: four function pointers, the flags, the reserved
// pointer.
using WindowsInitializeTest = LoadedTest;

TEST_F(WindowsInitializeTest, InitializeArgumentsAreReadAtTheirPackedOffsets) {
    Guarded<X86_X64(24, 44)> args;
    // Clears the structure part only, which leaves the four function pointers null and the guard
    // bytes as they were.
    std::memset(args.bytes.data(), 0, X86_X64(24, 44));
    // The flag fits in the lowest byte, which comes first in little-endian order, so setting one
    // byte sets the whole word.
    args.bytes[X86_X64(16, 32)] = CKF_OS_LOCKING_OK;
    EXPECT_RV(CKR_CANT_LOCK, p11->C_Initialize(args.as<CK_C_INITIALIZE_ARGS>()));
    args.bytes[X86_X64(16, 32)] = 0;
    // Byte 23 on x86, 43 on x64. On x64, a module that read just four bytes of the pointer at 36
    // would miss it and accept the arguments.
    args.bytes[X86_X64(24, 44) - 1] = 1;  // the reserved pointer's last byte
    EXPECT_RV(CKR_ARGUMENTS_BAD, p11->C_Initialize(args.as<CK_C_INITIALIZE_ARGS>()));
    args.bytes[X86_X64(24, 44) - 1] = 0;
    // Must come last: it succeeds only if both refused calls left the module uninitialised, and it
    // shows that the cleared arguments are acceptable, so each refusal was due to the one byte
    // set.
    EXPECT_RV(CKR_OK, p11->C_Initialize(args.as<CK_C_INITIALIZE_ARGS>()));
}

}  // namespace

#endif
