// The figures of this build's platform, measured through the loaded module,
// for the documents' platform table: the width in which the module stores
// CK_ULONG attributes, the layout of the records it reads, the four object
// sizes, and how this build's suite runs. The test writes them to the
// figures file of the build tree (QUORBELLANE_FIGURES_FILE), which
// tools/platform_figures.py holds against docs/figures/platforms.txt.
#include <fstream>

#include "support/fixtures.h"

namespace {

// The platform as the compiler targets it, named as the table names it.
constexpr const char* Platform =
#if defined(_WIN64)
    "windows-x64";
#elif defined(_WIN32)
    "windows-x86";
#elif defined(__linux__) && defined(__x86_64__)
    "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
    "linux-arm64";
#elif defined(__linux__) && defined(__i386__)
    "linux-i386";
#else
    "other";
#endif

using PlatformFiguresTest = LoggedInTest;

TEST_F(PlatformFiguresTest, MeasuresThePlatformFigures) {
    // A CK_ULONG attribute is stored in the width of CK_ULONG: the data
    // object's class shows the module's width, which must be the header's.
    CK_ATTRIBUTE objectClass{CKA_CLASS, nullptr, 0};
    ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, 2, &objectClass, 1));
    ASSERT_EQ(objectClass.ulValueLen, sizeof(CK_ULONG));

    CK_ULONG sizes[4] = {};
    for (CK_OBJECT_HANDLE handle = 1; handle <= 4; ++handle) {
        ASSERT_RV(CKR_OK, p11->C_GetObjectSize(session, handle, &sizes[handle - 1]));
    }

    std::ofstream out(QUORBELLANE_FIGURES_FILE);
    out << "# Measured by tests/platform_figures_test.cpp in this build tree.\n"
        << "platform = " << Platform << "\n"
        << "abi = " << (alignof(CK_ATTRIBUTE) == 1 ? "1-byte packing" : "natural alignment") << "\n"
        << "ck_ulong_bits = " << 8 * objectClass.ulValueLen << "\n"
        << "pointer_bits = " << 8 * sizeof(CK_VOID_PTR) << "\n"
        << "ck_attribute_bytes = " << sizeof(CK_ATTRIBUTE) << "\n"
        << "object_sizes = " << sizes[0] << ", " << sizes[1] << ", " << sizes[2] << ", " << sizes[3] << "\n"
        << "tested = " << QUORBELLANE_TESTED_UNDER << "\n";
    out.close();
    EXPECT_TRUE(out.good()) << "could not write " << QUORBELLANE_FIGURES_FILE;
}

}  // namespace
