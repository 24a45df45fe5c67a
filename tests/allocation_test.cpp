// The module's own code allocates nothing: a whole session, through every
// part of the token, makes no heap allocation while the module runs. The
// test replaces the C library's allocation functions with counting ones
// that count only while a call of the module is under way; on Windows it
// replaces them in the module's import table, through which the DLL calls
// the C runtime. With DEBUG set a trace line goes through the C library's
// buffered output, so DEBUG is unset.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/fixtures.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define COUNTS_ALLOCATIONS 1
#elif defined(_WIN32)
#define COUNTS_ALLOCATIONS 1
#include <windows.h>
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
#endif

#if COUNTS_ALLOCATIONS && defined(_WIN32)
namespace {

// The C runtime's allocation functions as the module imports them, and the
// counting functions that take their place in its import table.
void* (*runtimeMalloc)(size_t);
void* (*runtimeCalloc)(size_t, size_t);
void* (*runtimeRealloc)(void*, size_t);
char* (*runtimeStrdup)(const char*);
LPVOID(WINAPI* runtimeHeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI* runtimeHeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);

void* counting_malloc(size_t size) {
    count();
    return runtimeMalloc(size);
}

void* counting_calloc(size_t n, size_t size) {
    count();
    return runtimeCalloc(n, size);
}

void* counting_realloc(void* block, size_t size) {
    count();
    return runtimeRealloc(block, size);
}

char* counting_strdup(const char* text) {
    count();
    return runtimeStrdup(text);
}

LPVOID WINAPI counting_heap_alloc(HANDLE heap, DWORD flags, SIZE_T size) {
    count();
    return runtimeHeapAlloc(heap, flags, size);
}

LPVOID WINAPI counting_heap_realloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    count();
    return runtimeHeapReAlloc(heap, flags, block, size);
}

struct Replacement {
    const char* name;
    void* counting;
    void** original;
};

const Replacement Replacements[] = {
    {"malloc", reinterpret_cast<void*>(counting_malloc), reinterpret_cast<void**>(&runtimeMalloc)},
    {"calloc", reinterpret_cast<void*>(counting_calloc), reinterpret_cast<void**>(&runtimeCalloc)},
    {"realloc", reinterpret_cast<void*>(counting_realloc), reinterpret_cast<void**>(&runtimeRealloc)},
    {"_strdup", reinterpret_cast<void*>(counting_strdup), reinterpret_cast<void**>(&runtimeStrdup)},
    {"HeapAlloc", reinterpret_cast<void*>(counting_heap_alloc), reinterpret_cast<void**>(&runtimeHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(counting_heap_realloc), reinterpret_cast<void**>(&runtimeHeapReAlloc)},
};

// The module's import table entry for malloc, once replaced: the test of the
// counter allocates through it as the module would.
void** moduleMallocEntry = nullptr;

// replace_module_allocators points the module's imports of the allocation
// functions at the counting ones.
void replace_module_allocators(CK_FUNCTION_LIST_PTR p11) {
    HMODULE module = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(p11->C_Initialize), &module));
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name != 0;
         ++dll) {
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            for (const Replacement& replacement : Replacements) {
                if (std::strcmp(name, replacement.name) != 0) continue;
                auto* entry = reinterpret_cast<void**>(&entries->u1.Function);
                DWORD protection = 0;
                ASSERT_TRUE(VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection));
                *replacement.original = *entry;
                *entry = replacement.counting;
                VirtualProtect(entry, sizeof *entry, protection, &protection);
                if (replacement.counting == reinterpret_cast<void*>(counting_malloc)) moduleMallocEntry = entry;
            }
        }
    }
}

}  // namespace
#endif

#if COUNTS_ALLOCATIONS && !defined(_WIN32)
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
#if COUNTS_ALLOCATIONS && defined(_WIN32)
        if (p11 != nullptr) replace_module_allocators(p11);
#endif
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
#if defined(_WIN32)
    ASSERT_NE(moduleMallocEntry, nullptr) << "the module imports no malloc to count";
    auto* module_malloc = reinterpret_cast<void* (*)(size_t)>(*moduleMallocEntry);
#else
    auto* module_malloc = &std::malloc;
#endif
    counting = true;
    void* block = module_malloc(16);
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
