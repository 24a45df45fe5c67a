#include "support/fixtures.h"

namespace {

// Reports success without storing a mutex through the pointer, so no test can count on a handle
// from it.
CK_RV CK_CALL create_mutex(CK_VOID_PTR_PTR) { return CKR_OK; }
CK_RV CK_CALL use_mutex(CK_VOID_PTR) { return CKR_OK; }

struct InitArgsCase {
    const char* name;
    bool reserved;
    unsigned mutexMask;  // bit 0 create, 1 destroy, 2 lock, 3 unlock
    CK_FLAGS flags;
    CK_RV expected;
};

// A set pReserved outranks the locking answers: mask 0xF alone gives CKR_CANT_LOCK, with pReserved
// CKR_ARGUMENTS_BAD. Otherwise CKF_OS_LOCKING_OK or all four callbacks are refused, while an
// incomplete set such as 0x7 passes without that flag.
const InitArgsCase InitArgsCases[] = {
    {"ReservedSet", true, 0x0, 0, CKR_ARGUMENTS_BAD},
    {"ReservedSetAndAllMutexes", true, 0xF, 0, CKR_ARGUMENTS_BAD},
    {"ReservedSetAndOsLocking", true, 0x0, CKF_OS_LOCKING_OK, CKR_ARGUMENTS_BAD},
    {"AllMutexes", false, 0xF, 0, CKR_CANT_LOCK},
    {"AllMutexesAndOsLocking", false, 0xF, CKF_OS_LOCKING_OK, CKR_CANT_LOCK},
    {"SomeMutexesAndOsLocking", false, 0x3, CKF_OS_LOCKING_OK, CKR_CANT_LOCK},
    {"OnlyCreateMutex", false, 0x1, 0, CKR_OK},
    {"ThreeMutexes", false, 0x7, 0, CKR_OK},
    {"OsLockingOnly", false, 0x0, CKF_OS_LOCKING_OK, CKR_CANT_LOCK},
    {"NoMutexesNoFlags", false, 0x0, 0, CKR_OK},
    {"CantCreateThreadsOnly", false, 0x0, CKF_LIBRARY_CANT_CREATE_OS_THREADS, CKR_OK},
    {"OtherFlagBits", false, 0x0, 0xFFFFFFF0UL | CKF_LIBRARY_CANT_CREATE_OS_THREADS, CKR_OK},
};

CK_C_INITIALIZE_ARGS make_args(const InitArgsCase& c) {
    // Static because the returned structure carries its address out of this function.
    static int reserved;
    CK_C_INITIALIZE_ARGS args{};
    if (c.mutexMask & 1) args.CreateMutex = create_mutex;
    if (c.mutexMask & 2) args.DestroyMutex = use_mutex;
    if (c.mutexMask & 4) args.LockMutex = use_mutex;
    if (c.mutexMask & 8) args.UnlockMutex = use_mutex;
    args.flags = c.flags;
    args.pReserved = c.reserved ? &reserved : nullptr;
    return args;
}

void PrintTo(const InitArgsCase& c, std::ostream* os) { *os << c.name; }

class InitArgsTest : public LoadedTest, public ::testing::WithParamInterface<InitArgsCase> {};

TEST_P(InitArgsTest, AnswersByTheArgumentTable) {
    CK_C_INITIALIZE_ARGS args = make_args(GetParam());
    EXPECT_RV(GetParam().expected, p11->C_Initialize(&args));
    // A refused C_Initialize leaves the module uninitialised.
    CK_INFO info{};
    EXPECT_RV(GetParam().expected == CKR_OK ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
}

INSTANTIATE_TEST_SUITE_P(Cases, InitArgsTest, ::testing::ValuesIn(InitArgsCases),
                         [](const auto& info) { return std::string(info.param.name); });

using InitialiseTest = LoadedTest;

TEST_F(InitialiseTest, InitialiseWithNullArgumentsSucceeds) {
    EXPECT_RV(CKR_OK, p11->C_Initialize(nullptr));
}

using InitialisedModuleTest = InitializedTest;

TEST_F(InitialisedModuleTest, SecondInitialiseIsRefusedBeforeItsArgumentsAreRead) {
    EXPECT_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED, p11->C_Initialize(nullptr));
    // Row 0 sets pReserved, which a first call answers with CKR_ARGUMENTS_BAD; the other answer
    // here shows that the state is checked first.
    CK_C_INITIALIZE_ARGS bad = make_args(InitArgsCases[0]);
    EXPECT_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED, p11->C_Initialize(&bad));
}

TEST_F(InitialiseTest, FinaliseBeforeInitialiseIsRefused) {
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_Finalize(nullptr));
}

TEST_F(InitialisedModuleTest, FinaliseWithAnArgumentIsRefusedAndTheModuleStaysInitialised) {
    int reserved = 0;
    EXPECT_RV(CKR_ARGUMENTS_BAD, p11->C_Finalize(&reserved));
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
}

TEST_F(InitialisedModuleTest, FinaliseThenInitialiseAgain) {
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    CK_INFO info{};
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
}

}  // namespace
