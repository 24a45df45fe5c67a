// The harness's settings, read at C_Initialize: every value that is refused
// fails it with CKR_GENERAL_ERROR and one line on standard error that names
// the variable, the place, what is wrong and what would be taken, whatever
// the value (empty, unknown names, numbers out of range, rules for the same
// call, a megabyte long, bytes outside ASCII), and leaves nothing of the
// values read in force; the values that are taken give no line.
#include <fstream>

#include "bridge/bridge_harness_support.h"

namespace {

constexpr const char* WordsAccepted =
    "; the words are rw-sessions and plain-labels, separated by commas without spaces\n";
constexpr const char* RuleForms =
    "; a rule is FUNCTION=ACTION (every call), FUNCTION#N=ACTION (call N) or FUNCTION#N-=ACTION (call N and later), "
    "rules separated by commas without spaces\n";
constexpr const char* Functions =
    "; a rule names one of the 68 functions of PKCS #11 v2.10 as it is spelt, such as C_Login\n";
constexpr const char* CallNumbers = "; N is a call number in decimal, from 1 to 4294967295, optionally followed by -\n";
constexpr const char* Actions =
    "; an action is a return code of PKCS #11 v2.10 by name (CKR_DEVICE_ERROR) or number (48 or 0x30), from 1 to "
    "0xFFFFFFFF, or the event removed or inserted\n";
constexpr const char* LogAccepted = "; name a file that can be created or appended to, or leave the variable unset\n";

// A value far beyond every bound: a megabyte, or on Windows, whose
// variables hold at most 32767 characters, 32000 bytes.
#if defined(_WIN32)
const std::string Huge(32000, 'x');
#else
const std::string Huge(1 << 20, 'x');
#endif
const std::string NineRules =
    "C_Login#1=48,C_Login#2=48,C_Login#3=48,C_Login#4=48,C_Login#5=48,C_Login#6=48,C_Login#7=48,C_Login#8=48,"
    "C_Login#9=48";

struct RefusedCase {
    const char* name;
    const char* variable;
    std::string value;
    std::string line;  // what C_Initialize writes to standard error
};

std::string prefix(const std::string& where) { return "quorbellane-bridge: " + where + ": "; }

const RefusedCase RefusedCases[] = {
    {"UnknownWord", "QUORBELLANE_BRIDGE", "rw-session",
     prefix("QUORBELLANE_BRIDGE, word 1 at byte 0") + "unknown word \"rw-session\"" + WordsAccepted},
    {"EmptyWord", "QUORBELLANE_BRIDGE", "rw-sessions,,plain-labels",
     prefix("QUORBELLANE_BRIDGE, word 2 at byte 12") + "empty word" + WordsAccepted},
    {"WordWithSpace", "QUORBELLANE_BRIDGE", "rw-sessions, plain-labels",
     prefix("QUORBELLANE_BRIDGE, word 2 at byte 12") + "unknown word \" plain-labels\"" + WordsAccepted},
    {"WordOutsideAscii", "QUORBELLANE_BRIDGE", "rw-sessions,pl\xc3\xa4in-labels",
     prefix("QUORBELLANE_BRIDGE, word 2 at byte 12") + "unknown word \"pl\\xc3\\xa4in-labels\"" + WordsAccepted},
    {"SettingsHuge", "QUORBELLANE_BRIDGE", Huge,
     prefix("QUORBELLANE_BRIDGE") + "the value is longer than the 256 bytes it may be" + WordsAccepted},

    {"UnknownFunction", "QUORBELLANE_BRIDGE_FAULTS", "C_Logn=CKR_PIN_LOCKED",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 0") + "unknown function \"C_Logn\"" + Functions},
    {"FunctionInLowerCase", "QUORBELLANE_BRIDGE_FAULTS", "C_Logout=48,c_login=CKR_PIN_LOCKED",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 2 at byte 12") + "unknown function \"c_login\"" + Functions},
    {"FunctionOutsideAscii", "QUORBELLANE_BRIDGE_FAULTS", "C_L\xffgin=CKR_PIN_LOCKED",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 0") + "unknown function \"C_L\\xffgin\"" + Functions},
    {"NoFunction", "QUORBELLANE_BRIDGE_FAULTS", "#2=CKR_PIN_LOCKED",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 0") + "no function named in \"#2=CKR_PIN_LOCKED\"" +
         RuleForms},
    {"NoAction", "QUORBELLANE_BRIDGE_FAULTS", "C_Login#2",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 0") + "no =ACTION in \"C_Login#2\"" + RuleForms},
    {"EmptyRule", "QUORBELLANE_BRIDGE_FAULTS", "C_Login#2=CKR_PIN_LOCKED,",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 2 at byte 25") + "empty rule" + RuleForms},
    {"RuleWithSpace", "QUORBELLANE_BRIDGE_FAULTS", "C_Login#2=CKR_PIN_LOCKED, C_Logout=CKR_DEVICE_ERROR",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 2 at byte 25") + "unknown function \" C_Logout\"" + Functions},
    {"GetFunctionList", "QUORBELLANE_BRIDGE_FAULTS", "C_GetFunctionList=CKR_DEVICE_ERROR",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 0") +
         "no rule may name C_GetFunctionList, which hosts call before C_Initialize reads the rules "
         "\"C_GetFunctionList\"" +
         Functions},
    {"CallZero", "QUORBELLANE_BRIDGE_FAULTS", "C_Login#0=CKR_PIN_LOCKED",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 7") + "bad call number \"#0\"" + CallNumbers},
    {"CallPastTheLimit", "QUORBELLANE_BRIDGE_FAULTS", "C_Login#4294967296=CKR_PIN_LOCKED",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 7") + "bad call number \"#4294967296\"" + CallNumbers},
    {"CallRange", "QUORBELLANE_BRIDGE_FAULTS", "C_Login#2-3=CKR_PIN_LOCKED",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 7") + "bad call number \"#2-3\"" + CallNumbers},
    {"CallMissing", "QUORBELLANE_BRIDGE_FAULTS", "C_Login#=CKR_PIN_LOCKED",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 7") + "bad call number \"#\"" + CallNumbers},
    {"SecondInitialize", "QUORBELLANE_BRIDGE_FAULTS", "C_Initialize#2=CKR_DEVICE_ERROR",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 12") +
         "a rule for C_Initialize must cover its first call: each C_Initialize is call 1 of the count it starts "
         "\"#2\"; C_Initialize=ACTION, C_Initialize#1=ACTION or C_Initialize#1-=ACTION\n"},
    {"UnknownCode", "QUORBELLANE_BRIDGE_FAULTS", "C_Login=CKR_PIN_LOCKD",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 8") + "unknown action \"CKR_PIN_LOCKD\"" + Actions},
    {"CodeTooWide", "QUORBELLANE_BRIDGE_FAULTS", "C_Login=0x100000000",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 8") + "unknown action \"0x100000000\"" + Actions},
    {"NegativeCode", "QUORBELLANE_BRIDGE_FAULTS", "C_Login=-1",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 8") + "unknown action \"-1\"" + Actions},
    {"EmptyAction", "QUORBELLANE_BRIDGE_FAULTS", "C_Login=",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 8") + "unknown action" + Actions},
    {"OkByName", "QUORBELLANE_BRIDGE_FAULTS", "C_Login=CKR_OK",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 8") +
         "CKR_OK cannot be injected: an answer of CKR_OK that writes nothing would lie \"CKR_OK\"" + Actions},
    {"OkByNumber", "QUORBELLANE_BRIDGE_FAULTS", "C_Login=0x0",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 1 at byte 8") +
         "CKR_OK cannot be injected: an answer of CKR_OK that writes nothing would lie \"0x0\"" + Actions},
    {"SameCallTwice", "QUORBELLANE_BRIDGE_FAULTS", "C_Login#2=CKR_PIN_LOCKED,C_Login#2=CKR_DEVICE_ERROR",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 2 at byte 25") +
         "covers a call that an earlier rule covers too: \"C_Login#2=CKR_PIN_LOCKED\"; give each call of a function "
         "one rule at most\n"},
    {"EveryCallBesideOne", "QUORBELLANE_BRIDGE_FAULTS", "C_Login=CKR_PIN_LOCKED,C_Login#5=removed",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 2 at byte 23") +
         "covers a call that an earlier rule covers too: \"C_Login=CKR_PIN_LOCKED\"; give each call of a function "
         "one rule at most\n"},
    {"LaterCallsBesideOne", "QUORBELLANE_BRIDGE_FAULTS", "C_Logout#9=48,C_Logout#3-=49",
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 2 at byte 14") +
         "covers a call that an earlier rule covers too: \"C_Logout#9=48\"; give each call of a function one rule "
         "at most\n"},
    {"NineRulesForOneFunction", "QUORBELLANE_BRIDGE_FAULTS", NineRules,
     prefix("QUORBELLANE_BRIDGE_FAULTS, rule 9 at byte 104") +
         "more than 8 rules for \"C_Login\"; give each function 8 rules at most\n"},
    {"FaultsHuge", "QUORBELLANE_BRIDGE_FAULTS", Huge,
     prefix("QUORBELLANE_BRIDGE_FAULTS") + "the value is longer than the 4096 bytes it may be" + RuleForms},

    {"EmptyLog", "QUORBELLANE_BRIDGE_LOG", "", prefix("QUORBELLANE_BRIDGE_LOG") + "the value is empty" + LogAccepted},
    {"LogHuge", "QUORBELLANE_BRIDGE_LOG", Huge,
     prefix("QUORBELLANE_BRIDGE_LOG") + "the value is longer than the 4095 bytes a file name may be \"" +
         std::string(128, 'x') + "\"..." + LogAccepted},

    {"TimesYes", "QUORBELLANE_BRIDGE_LOG_TIMES", "yes",
     prefix("QUORBELLANE_BRIDGE_LOG_TIMES") + "not on or off: \"yes\"; on or off\n"},
    {"TimesEmpty", "QUORBELLANE_BRIDGE_LOG_TIMES", "",
     prefix("QUORBELLANE_BRIDGE_LOG_TIMES") + "the value is empty; on or off\n"},
    {"TimesInUpperCase", "QUORBELLANE_BRIDGE_LOG_TIMES", "OFF",
     prefix("QUORBELLANE_BRIDGE_LOG_TIMES") + "not on or off: \"OFF\"; on or off\n"},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedSetting : public HarnessTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refused value fails C_Initialize with its line, and no other value is
// put in force: a rule that C_WaitForSlotEvent, which has no guard, would
// answer, and a log that would be created.
TEST_P(RefusedSetting, FailsInitializeWithItsLineAndNothingInForce) {
    const RefusedCase& c = GetParam();
    const std::string log = path("calls.log");
    use_harness({log.c_str(), "C_WaitForSlotEvent=CKR_DEVICE_ERROR", nullptr, nullptr});
    set_env(c.variable, c.value.c_str());
    std::string errors;
    ::testing::internal::CaptureStderr();
    EXPECT_RV(CKR_GENERAL_ERROR, p11->C_Initialize(nullptr));
    errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, c.line);
    CK_INFO info{};
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
    CK_SLOT_ID slot = 0x5A5A;
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    EXPECT_FALSE(std::filesystem::exists(log));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSetting, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TakenCase {
    const char* name;
    Harness harness;
};

const TakenCase TakenCases[] = {
    {"AllUnset", {}},
    {"EmptyFaults", {nullptr, "", nullptr, nullptr}},
    {"EmptySettings", {nullptr, nullptr, nullptr, ""}},
    {"TimesOn", {nullptr, nullptr, "on", nullptr}},
    {"TimesOffWithoutALog", {nullptr, nullptr, "off", nullptr}},
    {"EveryForm", {nullptr, "C_Login=CKR_PIN_LOCKED,C_Logout#2=48,C_DigestUpdate#3-=0x30,C_SignInit#1=removed", nullptr, nullptr}},
    {"CallsThatDoNotMeet", {nullptr, "C_Login#1=0x30,C_Login#3-=CKR_PIN_LOCKED,C_Login#2=inserted", nullptr, nullptr}},
    {"InitializeEveryTime", {nullptr, "C_Initialize#1-=removed", nullptr, nullptr}},
    {"EightRulesForOneFunction",
     {nullptr, "C_Login#1=48,C_Login#2=48,C_Login#3=48,C_Login#4=48,C_Login#5=48,C_Login#6=48,C_Login#7=48,C_Login#8=48",
      nullptr, nullptr}},
    {"VendorCode", {nullptr, "C_Logout=0x80000001,C_GetSlotList=4294967295", nullptr, nullptr}},
    {"HighestCallNumber", {nullptr, "C_GetInfo#4294967295=CKR_DEVICE_ERROR", nullptr, nullptr}},
};

void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

class TakenSetting : public HarnessTest, public ::testing::WithParamInterface<TakenCase> {};

TEST_P(TakenSetting, InitializesWithoutALine) {
    std::string errors;
    EXPECT_RV(CKR_OK, initialize(GetParam().harness, &errors));
    EXPECT_EQ(errors, "");
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
}

INSTANTIATE_TEST_SUITE_P(Cases, TakenSetting, ::testing::ValuesIn(TakenCases),
                         [](const auto& info) { return std::string(info.param.name); });

using HarnessSettings = HarnessTest;

// The reason is the system's own words, which differ from system to system.
TEST_F(HarnessSettings, ALogThatCannotBeOpenedNamesTheFileAndWhy) {
    const std::string missing = "no-such-directory/calls.log";
    std::string errors;
    EXPECT_RV(CKR_GENERAL_ERROR, initialize({missing.c_str()}, &errors));
    const std::string start = prefix("QUORBELLANE_BRIDGE_LOG") + "cannot open the file to append (";
    const std::string end = "): \"" + missing + "\"" + LogAccepted;
    EXPECT_EQ(errors.substr(0, start.size()), start) << errors;
    ASSERT_GT(errors.size(), start.size() + end.size()) << errors;
    EXPECT_EQ(errors.substr(errors.size() - end.size()), end) << errors;
#if !defined(_WIN32)
    EXPECT_EQ(errors, start + "No such file or directory" + end);
#endif
    CK_INFO info{};
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
    // Mended, the next C_Initialize takes it.
    const std::string log = path("calls.log");
    EXPECT_RV(CKR_OK, initialize({log.c_str()}, &errors));
    EXPECT_EQ(errors, "");
}

// The token's own answers to a request come before the settings are looked
// at, and then no line is written.
TEST_F(HarnessSettings, TheTokensAnswersComeFirst) {
    std::string errors;
    int reserved = 0;
    CK_C_INITIALIZE_ARGS args{};
    args.pReserved = &reserved;
    EXPECT_RV(CKR_ARGUMENTS_BAD, initialize({nullptr, "bogus"}, &errors, &args));
    EXPECT_EQ(errors, "");
    ASSERT_RV(CKR_OK, initialize({}));
    EXPECT_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED, initialize({nullptr, "bogus"}, &errors));
    EXPECT_EQ(errors, "");
}

// A refused setting leaves in force what the last C_Initialize that took
// its settings put there: its log goes on with the refused C_Initialize.
TEST_F(HarnessSettings, ARefusedSettingLeavesTheLastOnesInForce) {
    const std::string log = path("calls.log");
    ASSERT_RV(CKR_OK, initialize({log.c_str(), nullptr, "off"}));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    std::string errors;
    EXPECT_RV(CKR_GENERAL_ERROR, initialize({log.c_str(), "C_Bogus=48", "off"}, &errors));
    EXPECT_NE(errors, "");
    const std::vector<JsonLine> lines = parsed(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text("call"), "C_Initialize");
    EXPECT_EQ(lines[2].text("rv"), "CKR_GENERAL_ERROR");
}

}  // namespace
