// The module's own code allocates nothing: a whole session, through every
// part of the token, makes no heap allocation while the module runs. The
// test replaces the C library's allocation functions with counting ones
// that count only while a call of the module is under way. With DEBUG set a
// trace line goes through the C library's buffered output, so DEBUG is unset.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/fixtures.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define COUNTS_ALLOCATIONS 1
#else
#define COUNTS_ALLOCATIONS 0
#endif

namespace {

bool counting = false;
size_t allocations = 0;

}  // namespace

#if COUNTS_ALLOCATIONS
namespace {

void count() {
    if (counting) ++allocations;
}

}  // namespace

// glibc's own entry points, which the replacements forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept {
    count();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) noexcept {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* block, size_t size) noexcept {
    count();
    return __libc_realloc(block, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    count();
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
}
#endif

namespace {

class AllocationTest : public LoadedTest {
protected:
    void SetUp() override {
#if !COUNTS_ALLOCATIONS
        GTEST_SKIP() << "the allocation functions cannot be replaced in this build";
#endif
        unset_env("DEBUG");
        LoadedTest::SetUp();
    }

    // call runs one call of the module with the counter on.
    template <typename Call>
    CK_RV call(Call&& module_call) {
        counting = true;
        const CK_RV rv = module_call();
        counting = false;
        return rv;
    }
};

TEST_F(AllocationTest, CountsWhatItShouldCount) {
    // The counter sees allocations made while it runs, or the test proves nothing.
    counting = true;
    void* block = std::malloc(16);
    counting = false;
    std::free(block);
    EXPECT_EQ(allocations, 1u);
}

TEST_F(AllocationTest, AWholeSessionAllocatesNothing) {
    CK_INFO info{};
    CK_SLOT_ID slots[2] = {};
    CK_ULONG count = 2;
    CK_SLOT_INFO slotInfo{};
    CK_TOKEN_INFO tokenInfo{};
    CK_MECHANISM_TYPE mechanisms[4] = {};
    CK_MECHANISM_INFO mechanismInfo{};
    CK_SESSION_HANDLE session = 9;
    CK_SESSION_INFO sessionInfo{};
    std::string pin = user_pin();
    std::string wrongPin = pin + "!";
    auto* pinBytes = reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data());
    auto* wrongBytes = reinterpret_cast<CK_UTF8CHAR_PTR>(wrongPin.data());
    const auto pinLength = static_cast<CK_ULONG>(pin.size());

    EXPECT_RV(CKR_OK, call([&] { return p11->C_Initialize(nullptr); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_GetInfo(&info); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_GetSlotList(CK_TRUE, slots, &count); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_GetSlotInfo(0, &slotInfo); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_GetTokenInfo(0, &tokenInfo); }));
    count = 4;
    EXPECT_RV(CKR_OK, call([&] { return p11->C_GetMechanismList(0, mechanisms, &count); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_GetMechanismInfo(0, CKM_SHA_1, &mechanismInfo); }));
    EXPECT_RV(CKR_NO_EVENT, call([&] { return p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, slots, nullptr); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session); }));
    // The random generator's state is per thread. In a library that is
    // loaded at run time the C library's loader allocates a thread's block of
    // such state at its first use, once; that allocation is the loader's, so
    // the first use is made outside the count.
    CK_BYTE first = 0;
    EXPECT_RV(CKR_OK, p11->C_GenerateRandom(session, &first, 1));
    EXPECT_RV(CKR_PIN_INCORRECT,
              call([&] { return p11->C_Login(session, CKU_USER, wrongBytes, pinLength + 1); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_Login(session, CKU_USER, pinBytes, pinLength); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_GetSessionInfo(session, &sessionInfo); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_GetTokenInfo(0, &tokenInfo); }));

    // Every object, every attribute of the certificate and the clock.
    CK_OBJECT_HANDLE found[8] = {};
    CK_ULONG foundCount = 0;
    EXPECT_RV(CKR_OK, call([&] { return p11->C_FindObjectsInit(session, nullptr, 0); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_FindObjects(session, found, 8, &foundCount); }));
    EXPECT_EQ(foundCount, 4u);
    EXPECT_RV(CKR_OK, call([&] { return p11->C_FindObjectsFinal(session); }));
    CK_BYTE value[2048];
    for (CK_OBJECT_HANDLE object = 1; object <= 4; ++object) {
        CK_ULONG size = 0;
        EXPECT_RV(CKR_OK, call([&] { return p11->C_GetObjectSize(session, object, &size); }));
        CK_ATTRIBUTE attributes[] = {{CKA_CLASS, value, sizeof value}, {CKA_VALUE, nullptr, 0}, {CKA_LABEL, value, 1}};
        (void)call([&] { return p11->C_GetAttributeValue(session, object, attributes, 3); });
    }
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    CK_ATTRIBUTE byClass[] = {{CKA_CLASS, &certificate, sizeof certificate}};
    EXPECT_RV(CKR_OK, call([&] { return p11->C_FindObjectsInit(session, byClass, 1); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_FindObjects(session, found, 8, &foundCount); }));
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED, call([&] { return p11->C_CreateObject(session, byClass, 1, found); }));

    // Both digests, saved and restored, and the random generator.
    CK_BYTE data[200];
    std::memset(data, 'q', sizeof data);
    CK_BYTE digest[32];
    CK_BYTE block[120];
    for (CK_MECHANISM_TYPE type : {CKM_MD5, CKM_SHA_1}) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        CK_ULONG length = sizeof digest;
        CK_ULONG blockLength = sizeof block;
        EXPECT_RV(CKR_OK, call([&] { return p11->C_DigestInit(session, &mechanism); }));
        EXPECT_RV(CKR_OK, call([&] { return p11->C_DigestUpdate(session, data, sizeof data); }));
        EXPECT_RV(CKR_OK, call([&] { return p11->C_GetOperationState(session, block, &blockLength); }));
        EXPECT_RV(CKR_OK, call([&] { return p11->C_DigestFinal(session, digest, &length); }));
        EXPECT_RV(CKR_OK, call([&] { return p11->C_SetOperationState(session, block, blockLength, 0, 0); }));
        length = sizeof digest;
        EXPECT_RV(CKR_OK, call([&] { return p11->C_Digest(session, data, 3, digest, &length); }));
    }
    EXPECT_RV(CKR_OK, call([&] { return p11->C_SeedRandom(session, data, 3); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_GenerateRandom(session, value, 64); }));

    // Refusals, the end of the session and of the module.
    CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
    EXPECT_RV(CKR_MECHANISM_INVALID, call([&] { return p11->C_EncryptInit(session, &rsa, 1); }));
    EXPECT_RV(CKR_FUNCTION_NOT_SUPPORTED, call([&] { return p11->C_VerifyInit(session, &rsa, 1); }));
    EXPECT_RV(CKR_SESSION_READ_ONLY, call([&] { return p11->C_SetPIN(session, pinBytes, pinLength, pinBytes, pinLength); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_Logout(session); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_CloseSession(session); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_CloseAllSessions(0); }));
    EXPECT_RV(CKR_OK, call([&] { return p11->C_Finalize(nullptr); }));

    EXPECT_EQ(allocations, 0u) << "heap allocations made inside the module";
}

}  // namespace
