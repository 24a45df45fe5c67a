// Whenever a call returns an error, the state a caller can observe is as it
// was before the call: the session information, the token's flags and
// session count, and, with a digest active, the whole saved operation state
// with its search stack. The one exception is the retry counter, which a
// failed PIN comparison lowers by one try. The calls are generated at random
// over all 68 functions, with arguments that are valid more often than not
// so that the sequences reach logins, digests, searches and restored states;
// each seed is a test in a process of its own.
#include <random>
#include <string>
#include <vector>

#include "call_table.h"
#include "support/fixtures.h"
#include "support/observable_state.h"

namespace {

constexpr CK_ULONG Wide = sizeof(CK_ULONG) > 4 ? static_cast<CK_ULONG>(0x100000000ULL) : 0x80000000UL;
constexpr CK_FLAGS PinStateBits = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;

// How often each call is drawn; the calls not named here weigh 1. Ending the
// session or the module is rare, so that the sequences get somewhere.
struct Weight {
    const char* name;
    int weight;
};

constexpr Weight Weights[] = {
    {"C_Initialize", 6},        {"C_Finalize", 1},         {"C_OpenSession", 8},    {"C_CloseSession", 1},
    {"C_CloseAllSessions", 1},  {"C_Login", 6},            {"C_Logout", 2},         {"C_GetSessionInfo", 2},
    {"C_GetTokenInfo", 2},      {"C_DigestInit", 8},       {"C_DigestUpdate", 6},   {"C_Digest", 3},
    {"C_DigestFinal", 3},       {"C_GetOperationState", 6}, {"C_SetOperationState", 6}, {"C_FindObjectsInit", 5},
    {"C_FindObjects", 5},       {"C_FindObjectsFinal", 2}, {"C_GetAttributeValue", 5}, {"C_GetObjectSize", 2},
    {"C_SeedRandom", 2},        {"C_GenerateRandom", 2},
};

// Draws every argument at random, favouring the valid ones.
class RandomSource : public ArgumentSource {
public:
    explicit RandomSource(uint64_t seed) : random_(seed) {
        for (size_t i = 0; i < CALL_COUNT; ++i) {
            int weight = 1;
            for (const Weight& w : Weights) {
                if (::call_index(w.name) == i) weight = w.weight;
            }
            for (int k = 0; k < weight; ++k) draw_.push_back(i);
        }
    }

    bool exhausted() override { return false; }
    size_t call_index() override { return draw_[below(draw_.size())]; }
    uint8_t null_mask() override { return chance(85) ? 0 : static_cast<uint8_t>(1u << below(5)); }
    uint8_t choice() override { return static_cast<uint8_t>(random_()); }
    uint64_t template_count() override { return chance(40) ? 0 : 1 + below(3); }

    uint64_t number(Kind kind) override {
        switch (kind) {
            case Kind::session: return chance(90) ? 0 : pick({1, 2, 7, Wide});
            case Kind::slot: return chance(90) ? 0 : pick({1, 5, Wide});
            case Kind::object: return chance(85) ? 1 + below(4) : pick({0, 5, Wide + 2});
            case Kind::sessionFlags:
                return chance(75) ? CKF_SERIAL_SESSION : pick({0, CKF_RW_SESSION, CKF_RW_SESSION | CKF_SERIAL_SESSION, 0x05});
            case Kind::initializeFlags: return chance(75) ? 0 : pick({CKF_OS_LOCKING_OK, 1, 3});
            case Kind::eventFlags: return below(2);
            case Kind::userType: return chance(80) ? CKU_USER : pick({CKU_SO, 2, Wide + CKU_USER});
            case Kind::mechanism: return chance(85) ? pick({CKM_MD5, CKM_SHA_1}) : pick({CKM_RSA_PKCS, 0x250});
            case Kind::attributeType:
                return chance(90) ? pick({CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_ID, CKA_VALUE, CKA_SUBJECT,
                                          CKA_PRIME_1, CKA_KEY_TYPE, CKA_HW_FEATURE_TYPE})
                                  : pick({0x250, Wide + CKA_CLASS});
            case Kind::data: return chance(90) ? below(130) : pick({0, 64, 1000});
            case Kind::pin: return chance(80) ? user_pin().size() : pick({0, 3, 7, 9, 32, 33, Wide + 8});
            case Kind::output: return chance(70) ? pick({120, 256, 2048}) : below(24);
            case Kind::list: return below(6);
            case Kind::value: return chance(60) ? pick({0, 1, sizeof(CK_ULONG), 9, 16}) : pick({7, 21, 1144, 2048});
            case Kind::reserved: return 8;
        }
        return 0;
    }

    void fill(Kind kind, uint8_t* out, size_t n) override {
        if (kind == Kind::pin && chance(85)) {
            const std::string pin = user_pin();
            for (size_t i = 0; i < n; ++i) out[i] = i < pin.size() ? static_cast<uint8_t>(pin[i]) : 'x';
            return;
        }
        // Template values that objects hold: small classes and flags.
        if (kind == Kind::value && n > 0 && chance(70)) {
            for (size_t i = 0; i < n; ++i) out[i] = 0;
            out[0] = static_cast<uint8_t>(below(n == 1 ? 2 : 6));
            return;
        }
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(random_());
    }

private:
    uint64_t below(uint64_t n) { return random_() % n; }
    bool chance(int percent) { return below(100) < static_cast<uint64_t>(percent); }
    uint64_t pick(std::initializer_list<uint64_t> values) { return values.begin()[below(values.size())]; }

    std::mt19937_64 random_;
    std::vector<size_t> draw_;
};

// The tries left that the token flags show.
int tries_shown(CK_FLAGS flags) {
    switch (flags & PinStateBits) {
        case 0: return 3;
        case CKF_USER_PIN_COUNT_LOW: return 2;
        case CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY: return 1;
        case CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED: return 0;
        default: return -1;
    }
}

class ErrorStateTest : public LoadedTest, public ::testing::WithParamInterface<uint64_t> {};

constexpr int Steps = 600;

TEST_P(ErrorStateTest, ErrorsLeaveTheObservableStateAlone) {
    RandomSource source(GetParam());
    Sequence sequence;
    const size_t login = call_index("C_Login");
    int errors = 0;
    int errorsInDigest = 0;
    for (int step = 0; step < Steps; ++step) {
        const size_t index = source.call_index();
        set_failure_note("seed " + std::to_string(GetParam()) + ", step " + std::to_string(step));
        const ObservableState before = observe(p11);
        Buffers buffers;
        const CK_RV rv = run_call(index, p11, source, sequence, buffers);
        if (rv == CKR_OK) continue;
        ++errors;
        if (before.operationRv == CKR_OK) ++errorsInDigest;

        ObservableState after = observe(p11);
        if (index == login && rv == CKR_PIN_INCORRECT) {
            // The try is spent and nothing else moves.
            EXPECT_EQ(tries_shown(after.tokenFlags), tries_shown(before.tokenFlags) - 1) << "step " << step;
            after.tokenFlags = (after.tokenFlags & ~PinStateBits) | (before.tokenFlags & PinStateBits);
        }
        ASSERT_EQ(before, after) << all_calls()[index].name << " returned " << rv_name(rv) << " at step " << step;
        // Inputs untouched, and outputs too but where the error reports.
        check_answer(p11, all_calls()[index].name, rv, buffers, after, leeway_of(index, rv));
    }
    // The sequence reached the states worth checking.
    EXPECT_GT(errors, Steps / 10);
    EXPECT_GT(errorsInDigest, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ErrorStateTest, ::testing::Range<uint64_t>(1, 25),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

}  // namespace
