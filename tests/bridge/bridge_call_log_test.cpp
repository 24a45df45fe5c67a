// The bridge's call log, QUORBELLANE_BRIDGE_LOG: one whole JSON object a
// line for each call, with the keys a host's tests rely on; byte for byte
// the same on every run of a host on one thread with the durations off (a
// golden file); never a PIN's bytes; whole lines from 64 threads at once;
// opened anew at each C_Initialize; and the lines that cannot be written
// counted, without changing an answer.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "bridge/bridge_harness_support.h"
#include "support/all_calls.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using CallLog = HarnessTest;

std::string read_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The calls of a host on one thread, every answer as the token gives it,
// the second C_DigestUpdate injected.
void golden_host(CK_FUNCTION_LIST_PTR p11) {
    CK_INFO info{};
    CK_ULONG count = 0;
    CK_SLOT_ID slots[4] = {};
    CK_SLOT_INFO slotInfo{};
    CK_TOKEN_INFO tokenInfo{};
    CK_MECHANISM_TYPE mechanisms[8] = {};
    CK_MECHANISM_INFO mechanismInfo{};
    CK_SESSION_HANDLE session = 0;
    CK_SESSION_HANDLE refused = 0;
    CK_SESSION_INFO sessionInfo{};
    EXPECT_RV(CKR_OK, p11->C_Initialize(nullptr));
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_RV(CKR_OK, p11->C_GetSlotList(CK_TRUE, nullptr, &count));
    count = 4;
    EXPECT_RV(CKR_OK, p11->C_GetSlotList(CK_TRUE, slots, &count));
    EXPECT_RV(CKR_OK, p11->C_GetSlotInfo(0, &slotInfo));
    EXPECT_RV(CKR_SLOT_ID_INVALID, p11->C_GetSlotInfo(1, &slotInfo));
    EXPECT_RV(CKR_OK, p11->C_GetTokenInfo(0, &tokenInfo));
    EXPECT_RV(CKR_OK, p11->C_GetMechanismList(0, nullptr, &count));
    count = 1;
    EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11->C_GetMechanismList(0, mechanisms, &count));
    count = 8;
    EXPECT_RV(CKR_OK, p11->C_GetMechanismList(0, mechanisms, &count));
    EXPECT_RV(CKR_OK, p11->C_GetMechanismInfo(0, CKM_SHA_1, &mechanismInfo));
    EXPECT_RV(CKR_MECHANISM_INVALID, p11->C_GetMechanismInfo(0, CKM_RSA_PKCS, &mechanismInfo));
    EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED,
              p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &refused));
    EXPECT_RV(CKR_PIN_INCORRECT, login(p11, session, wrong_pin()));
    EXPECT_RV(CKR_OK, login_user(p11, session));
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &sessionInfo));

    char label[] = "A certificate object";
    CK_ATTRIBUTE search{CKA_LABEL, label, sizeof label};
    CK_OBJECT_HANDLE found[4] = {};
    EXPECT_RV(CKR_OK, p11->C_FindObjectsInit(session, &search, 1));
    EXPECT_RV(CKR_OK, p11->C_FindObjects(session, found, 4, &count));
    EXPECT_RV(CKR_OK, p11->C_FindObjectsFinal(session));
    CK_BYTE value[64] = {};
    CK_ATTRIBUTE read[] = {{CKA_LABEL, nullptr, 0}, {CKA_ID, value, sizeof value}, {CKA_MODULUS, nullptr, 0}};
    EXPECT_RV(CKR_ATTRIBUTE_TYPE_INVALID, p11->C_GetAttributeValue(session, 3, read, 3));

    CK_MECHANISM md5{CKM_MD5, nullptr, 0};
    CK_BYTE ab[] = {'a', 'b'};
    CK_BYTE c[] = {'c'};
    CK_BYTE digest[16] = {};
    CK_ULONG length = 0;
    EXPECT_RV(CKR_OK, p11->C_DigestInit(session, &md5));
    EXPECT_RV(CKR_OK, p11->C_DigestUpdate(session, ab, sizeof ab));
    EXPECT_RV(CKR_DEVICE_ERROR, p11->C_DigestUpdate(session, c, sizeof c));
    EXPECT_RV(CKR_OK, p11->C_DigestUpdate(session, c, sizeof c));
    EXPECT_RV(CKR_OK, p11->C_GetOperationState(session, nullptr, &length));
    EXPECT_RV(CKR_OK, p11->C_DigestFinal(session, nullptr, &length));
    EXPECT_RV(CKR_OK, p11->C_DigestFinal(session, digest, &length));
    EXPECT_EQ(digest[0], 0x90);

    CK_BYTE seed[] = {'a', 'b', 'c'};
    CK_BYTE random[8] = {};
    EXPECT_RV(CKR_OK, p11->C_SeedRandom(session, seed, sizeof seed));
    EXPECT_RV(CKR_OK, p11->C_GenerateRandom(session, random, sizeof random));
    CK_MECHANISM sign{CKM_SHA1_RSA_PKCS, nullptr, 0};
    EXPECT_RV(CKR_MECHANISM_INVALID, p11->C_SignInit(session, &sign, 1));
    EXPECT_RV(CKR_OK, p11->C_Logout(session));
    EXPECT_RV(CKR_OK, p11->C_CloseSession(session));
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
}

// The golden file writes the PIN's length, a build setting, as @PIN_LENGTH@.
std::string golden() {
    std::string text = read_file(std::string(QUORBELLANE_TEST_DATA) + "/bridge_call_log.jsonl");
    const std::string mark = "@PIN_LENGTH@";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        text.replace(at, mark.size(), std::to_string(user_pin().size()));
    }
    return text;
}

TEST_F(CallLog, AHostOnOneThreadGetsTheGoldenLogWithTheDurationsOff) {
    const std::string log = path("calls.log");
    use_harness({log.c_str(), "C_DigestUpdate#2=CKR_DEVICE_ERROR", "off"});
    golden_host(p11);
    EXPECT_EQ(read_file(log), golden());
}

TEST_F(CallLog, EveryLineOfEveryFunctionHasTheKeysTestsRelyOn) {
    const std::string log = path("calls.log");
    ASSERT_RV(CKR_OK, initialize({log.c_str()}));
    const CK_SESSION_HANDLE session = open();
    std::vector<CK_RV> answers;
    for (const CallRow& row : all_calls()) {
        if (row.name == std::string("C_Initialize") || row.name == std::string("C_Finalize")) continue;
        answers.push_back(row.call(p11, row.guard == Guard::session ? session : 0));
    }
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    const std::vector<JsonLine> lines = parsed(log);
    // C_Initialize, C_OpenSession, the 66 others and C_Finalize.
    ASSERT_EQ(lines.size(), 69u);
    size_t answer = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const JsonLine& line = lines[i];
        EXPECT_EQ(line.number("seq"), static_cast<long long>(i + 1));
        EXPECT_EQ(line.number("thread"), 1);
        EXPECT_GE(line.number("ns"), 0) << line.raw("ns");
        EXPECT_LT(call_index(line.text("call")), CALL_COUNT) << line.raw("call");
        EXPECT_TRUE(line.has("rv_number"));
        EXPECT_EQ(line.members[0].first, "seq");
        if (i >= 2 && i + 1 < lines.size()) {
            const CK_RV rv = answers[answer++];
            EXPECT_EQ(line.text("rv"), rv_name(rv)) << line.raw("call");
            EXPECT_EQ(line.number("rv_number"), static_cast<long long>(rv));
        }
    }
    EXPECT_EQ(lines.front().text("call"), "C_Initialize");
    EXPECT_EQ(lines.back().text("call"), "C_Finalize");
}

// The log shows a PIN's length and never its bytes: not the right PIN, nor
// a wrong one, nor those of C_InitPIN, C_SetPIN and C_InitToken.
TEST_F(CallLog, NoPinEverReachesIt) {
    const std::string log = path("calls.log");
    ASSERT_RV(CKR_OK, initialize({log.c_str()}));
    const CK_SESSION_HANDLE session = open();
    const std::string right = user_pin();
    const std::string wrong = wrong_pin();
    std::string secrets[] = {"Zq9!secret-init", "Zq9!secret-old", "Zq9!secret-new", "Zq9!secret-token"};
    const auto bytes = [](std::string& text) { return reinterpret_cast<CK_UTF8CHAR_PTR>(text.data()); };
    const auto size = [](const std::string& text) { return static_cast<CK_ULONG>(text.size()); };
    EXPECT_RV(CKR_PIN_INCORRECT, login(p11, session, wrong));
    EXPECT_RV(CKR_OK, login_user(p11, session));
    (void)p11->C_InitPIN(session, bytes(secrets[0]), size(secrets[0]));
    (void)p11->C_SetPIN(session, bytes(secrets[1]), size(secrets[1]), bytes(secrets[2]), size(secrets[2]));
    CK_UTF8CHAR tokenLabel[32];
    std::memset(tokenLabel, ' ', sizeof tokenLabel);
    (void)p11->C_InitToken(0, bytes(secrets[3]), size(secrets[3]), tokenLabel);
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    const std::string text = read_file(log);
    for (const std::string& pin : {right, wrong, secrets[0], secrets[1], secrets[2], secrets[3]}) {
        EXPECT_EQ(text.find(pin), std::string::npos) << "the log holds a PIN";
    }
    EXPECT_NE(text.find("\"ulPinLen\":" + std::to_string(right.size())), std::string::npos);
    EXPECT_NE(text.find("\"ulOldLen\":" + std::to_string(secrets[1].size())), std::string::npos);
}

// 64 threads, each in a session of its own, for a bounded time: every line
// is whole and one object, every call has exactly one line, and each
// thread's lines come in the order of its calls.
TEST_F(CallLog, LinesFromSixtyFourThreadsAreWhole) {
    const std::string log = path("calls.log");
    ASSERT_RV(CKR_OK, initialize({log.c_str()}));
    constexpr int Threads = 64;
    const char* seconds = std::getenv("QUORBELLANE_LOAD_SECONDS");
    const auto duration = std::chrono::milliseconds(seconds == nullptr ? 500 : static_cast<long>(std::atof(seconds) * 200));
    std::atomic<bool> go{false};
    std::atomic<long> calls{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            CK_SESSION_HANDLE session = 0;
            if (p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) ++wrong;
            long made = 1;
            const auto end = std::chrono::steady_clock::now() + duration;
            // Bounded in calls as well, so that the log stays a few megabytes.
            int rounds = 0;
            CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
            std::vector<CK_BYTE> part(static_cast<size_t>(t) * 7 + 1, 'x');
            CK_BYTE digest[20];
            do {
                CK_ULONG length = sizeof digest;
                CK_SESSION_INFO info{};
                if (p11->C_DigestInit(session, &sha1) != CKR_OK) ++wrong;
                if (p11->C_DigestUpdate(session, part.data(), static_cast<CK_ULONG>(part.size())) != CKR_OK) ++wrong;
                if (p11->C_DigestFinal(session, digest, &length) != CKR_OK) ++wrong;
                if (p11->C_GetSessionInfo(session, &info) != CKR_OK) ++wrong;
                made += 4;
            } while (++rounds < 250 && std::chrono::steady_clock::now() < end);
            if (p11->C_CloseSession(session) != CKR_OK) ++wrong;
            calls += made + 1;
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    EXPECT_EQ(wrong.load(), 0);

    const std::vector<JsonLine> lines = parsed(log);
    ASSERT_EQ(static_cast<long>(lines.size()), calls.load() + 2);
    std::set<long long> sequences;
    std::map<long long, long long> lastOfThread;
    for (const JsonLine& line : lines) {
        const long long sequence = line.number("seq");
        const long long thread = line.number("thread");
        EXPECT_TRUE(sequences.insert(sequence).second) << "two lines numbered " << sequence;
        EXPECT_GT(sequence, lastOfThread[thread]) << "thread " << thread << "'s lines out of order";
        lastOfThread[thread] = sequence;
        EXPECT_TRUE(line.has("call"));
        EXPECT_TRUE(line.has("rv"));
    }
    EXPECT_EQ(*sequences.begin(), 1);
    EXPECT_EQ(*sequences.rbegin(), static_cast<long long>(lines.size()));
    // The main thread and the 64.
    EXPECT_EQ(lastOfThread.size(), static_cast<size_t>(Threads + 1));
}

// Each C_Initialize that takes its settings opens the log they name, and
// closes the one before; calls after C_Finalize are logged where the last
// C_Initialize said, and without the variable nothing is written.
TEST_F(CallLog, FollowsTheVariableAsEachInitializeReadsIt) {
    const std::string first = path("first.log");
    const std::string second = path("second.log");
    CK_INFO info{};
    ASSERT_RV(CKR_OK, initialize({first.c_str(), nullptr, "off"}));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
    ASSERT_RV(CKR_OK, initialize({second.c_str(), nullptr, "off"}));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, initialize({}));
    ASSERT_RV(CKR_OK, p11->C_GetInfo(&info));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    EXPECT_EQ(read_file(first),
              "{\"seq\":1,\"thread\":1,\"call\":\"C_Initialize\",\"pInitArgs\":null,\"rv\":\"CKR_OK\",\"rv_number\":0}\n"
              "{\"seq\":2,\"thread\":1,\"call\":\"C_Finalize\",\"pReserved\":null,\"rv\":\"CKR_OK\",\"rv_number\":0}\n"
              "{\"seq\":3,\"thread\":1,\"call\":\"C_GetInfo\",\"pInfo\":true,\"rv\":\"CKR_CRYPTOKI_NOT_INITIALIZED\","
              "\"rv_number\":400}\n");
    EXPECT_EQ(read_file(second),
              "{\"seq\":4,\"thread\":1,\"call\":\"C_Initialize\",\"pInitArgs\":null,\"rv\":\"CKR_OK\",\"rv_number\":0}\n"
              "{\"seq\":5,\"thread\":1,\"call\":\"C_Finalize\",\"pReserved\":null,\"rv\":\"CKR_OK\",\"rv_number\":0}\n");
}

// What a line shows of a template or a list is bounded: 16 entries, and
// the number left out.
TEST_F(CallLog, ALongTemplateShowsSixteenEntriesAndTheRest) {
    const std::string log = path("calls.log");
    ASSERT_RV(CKR_OK, initialize({log.c_str(), nullptr, "off"}));
    const CK_SESSION_HANDLE session = open();
    CK_BBOOL yes = CK_TRUE;
    std::vector<CK_ATTRIBUTE> search(20, CK_ATTRIBUTE{CKA_TOKEN, &yes, 1});
    EXPECT_RV(CKR_OK, p11->C_FindObjectsInit(session, search.data(), static_cast<CK_ULONG>(search.size())));
    const std::vector<JsonLine> lines = parsed(log);
    ASSERT_EQ(lines.size(), 3u);
    std::string entries = "[";
    for (int i = 0; i < 16; ++i) entries += std::string(i > 0 ? "," : "") + "{\"type\":\"CKA_TOKEN\",\"ulValueLen\":1}";
    EXPECT_EQ(lines[2].raw("pTemplate"), entries + "]");
    EXPECT_EQ(lines[2].number("pTemplate_omitted"), 4);
    EXPECT_EQ(lines[2].number("ulCount"), 20);
}

#if !defined(_WIN32)

// A log on a full disk loses every line and changes no answer; C_Finalize
// says how many lines were lost.
TEST_F(CallLog, LinesThatCannotBeWrittenAreCountedAndChangeNoAnswer) {
    std::string errors;
    ASSERT_RV(CKR_OK, initialize({"/dev/full"}, &errors));
    EXPECT_EQ(errors, "");
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_EQ(info.cryptokiVersion.minor, 10);
    ::testing::internal::CaptureStderr();
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quorbellane-bridge: QUORBELLANE_BRIDGE_LOG: 3 lines of the call log could not be written to "
              "\"/dev/full\"\n");
}

// Lines that cannot be written to a pipe whose reader has gone raise no
// SIGPIPE; once a reader is back, the next line says how many were lost.
TEST_F(CallLog, ALaterLineSaysHowManyWereLost) {
    const std::string fifo = path("calls.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_RV(CKR_OK, initialize({fifo.c_str(), nullptr, "off"}));
    close(reader);
    // SIGPIPE's default action would end the test.
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    char text[512] = {};
    const ssize_t got = read(reader, text, sizeof text - 1);
    close(reader);
    ASSERT_GT(got, 0);
    // The pipe keeps C_Initialize's line, which the first reader left.
    EXPECT_EQ(std::string(text),
              "{\"seq\":1,\"thread\":1,\"call\":\"C_Initialize\",\"pInitArgs\":null,\"rv\":\"CKR_OK\",\"rv_number\":0}\n"
              "{\"seq\":4,\"thread\":1,\"call\":\"C_GetInfo\",\"pInfo\":true,\"rv\":\"CKR_OK\",\"rv_number\":0,"
              "\"lost\":2}\n");
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A FIFO without a reader fails C_Initialize at once instead of holding it.
TEST_F(CallLog, AFifoWithoutAReaderIsRefusedAtOnce) {
    const std::string fifo = path("calls.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string errors;
    EXPECT_RV(CKR_GENERAL_ERROR, initialize({fifo.c_str()}, &errors));
    EXPECT_NE(errors.find("cannot open the file to append (No such device or address)"), std::string::npos) << errors;
}

#endif

}  // namespace
