// The user PIN setting: the built-in default, the QUORBELLANE_USER_PIN
// environment variable that replaces it, and the lengths that are refused.
// The setting is read at the first C_Initialize of a load, so every test
// prepares the environment first; each runs in a process of its own.
#include <cctype>
#include <cstdio>
#include <string>

#include "support/fixtures.h"

namespace {

constexpr char PinVariable[] = "QUORBELLANE_USER_PIN";

CK_RV open_session(CK_FUNCTION_LIST_PTR p11) {
    CK_SESSION_HANDLE session = 0;
    return p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
}

// A PIN with the case of every letter turned: the comparison is case
// sensitive. A PIN without letters gets its last byte changed instead.
std::string other_case(std::string pin) {
    bool turned = false;
    for (char& ch : pin) {
        if (std::isalpha(static_cast<unsigned char>(ch))) {
            ch = static_cast<char>(ch ^ 0x20);
            turned = true;
        }
    }
    if (!turned) pin.back() = static_cast<char>(pin.back() ^ 0x01);
    return pin;
}

using PinSettingTest = LoadedTest;

TEST_F(PinSettingTest, DefaultPinIsTheBuildSetting) {
    unset_env(PinVariable);
    ASSERT_EQ(reach(p11, Stage::sessionOpen), "");
    EXPECT_RV(CKR_PIN_INCORRECT, login(p11, 0, other_case(default_user_pin())));
    EXPECT_RV(CKR_OK, login(p11, 0, default_user_pin()));
}

struct SettingCase {
    const char* name;
    const char* setting;
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

const SettingCase AcceptedCases[] = {
    {"FourBytes", "4567"},
    {"ThirtyTwoBytes", "abcdefghijklmnopqrstuvwxyz012345"},
    {"WithBlanks", " a b c "},
    {"BytesAboveAscii", "\xC3\xA9t\xC3\xA9\xFF"},
};

class AcceptedSettingTest : public LoadedTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(AcceptedSettingTest, EnvironmentReplacesTheDefault) {
    set_env(PinVariable, GetParam().setting);
    ASSERT_EQ(reach(p11, Stage::sessionOpen), "");
    EXPECT_RV(CKR_PIN_INCORRECT, login(p11, 0, default_user_pin()));
    EXPECT_RV(CKR_OK, login(p11, 0, GetParam().setting));
}

INSTANTIATE_TEST_SUITE_P(Cases, AcceptedSettingTest, ::testing::ValuesIn(AcceptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

const SettingCase RefusedCases[] = {
    {"Empty", ""},
    {"ThreeBytes", "abc"},
    {"ThirtyThreeBytes", "abcdefghijklmnopqrstuvwxyz0123456"},
    {"Long", "a PIN setting far longer than the token's thirty-two bytes"},
};

class RefusedSettingTest : public LoadedTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(RefusedSettingTest, InitialiseFailsAndTheModuleStaysUninitialised) {
    set_env(PinVariable, GetParam().setting);
    EXPECT_RV(CKR_GENERAL_ERROR, p11->C_Initialize(nullptr));
    CK_INFO info{};
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_Finalize(nullptr));
    // The setting was read once for this load: a later fix of the
    // environment is not seen.
    unset_env(PinVariable);
    EXPECT_RV(CKR_GENERAL_ERROR, p11->C_Initialize(nullptr));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSettingTest, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PinSettingTest, SettingStaysFixedForTheLoad) {
    set_env(PinVariable, "first pin");
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    set_env(PinVariable, "second pin");
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    ASSERT_RV(CKR_OK, open_session(p11));
    EXPECT_RV(CKR_PIN_INCORRECT, login(p11, 0, "second pin"));
    EXPECT_RV(CKR_OK, login(p11, 0, "first pin"));
}

TEST_F(PinSettingTest, SettingIsReadAtTheFirstInitialiseNotAtLoad) {
    // The module is loaded already; the variable set now is still seen.
    set_env(PinVariable, "set after load");
    ASSERT_EQ(reach(p11, Stage::sessionOpen), "");
    EXPECT_RV(CKR_OK, login(p11, 0, "set after load"));
}

TEST_F(PinSettingTest, PinNeverAppearsInTheTrace) {
    set_env(PinVariable, "quietpin");
    set_env("DEBUG", "");
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(reach(p11, Stage::sessionOpen), "");
    EXPECT_RV(CKR_PIN_INCORRECT, login(p11, 0, "quietpiN"));
    EXPECT_RV(CKR_OK, login(p11, 0, "quietpin"));
    std::fflush(stdout);
    const std::string output = ::testing::internal::GetCapturedStdout();
    unset_env("DEBUG");
    EXPECT_EQ(output,
              "Quorbellane: C_Initialize()\nQuorbellane: C_OpenSession()\n"
              "Quorbellane: C_Login()\nQuorbellane: C_Login()\n");
}

}  // namespace
