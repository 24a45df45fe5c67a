// The bridge under load for a bounded time: 64 threads, let go together,
// each in a session of its own, digest messages (checked against OpenSSL) in
// pieces, across saved states and with saved states carried to a second
// session and back, search, read attributes, draw seeded random bytes, open
// and close sessions; one of them logs in and out; and one more thread
// closes all sessions now and then. Once under the OS's locks and once under
// the application's mutex functions; built under ThreadSanitizer by make
// tsan.
//
// A call on a session that the closing thread has closed answers
// CKR_SESSION_HANDLE_INVALID (or CKR_SESSION_CLOSED once no session is
// left); the thread then opens a new one and goes on. Any other answer that
// is not the call's is a failure, and so is a lost session when no close
// came after the session was opened.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_load_support.h"
#include "support/application_mutex.h"
#include "support/failure_tally.h"
#include "support/fixtures.h"
#include "support/module_stages.h"
#include "support/start_gate.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

struct LoadCase {
    int threads;
    Locking locking;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.threads << " threads, " << locking_label(c.locking); }

// What the objects hold, read before the threads start.
struct Contents {
    Bytes certificate;
    Bytes dataLabel;
};

Bytes read_attribute(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                     CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, object, &attribute, 1));
    Bytes value(attribute.ulValueLen);
    attribute.pValue = value.data();
    EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, object, &attribute, 1));
    return value;
}

constexpr CK_OBJECT_HANDLE DataObject = 2;
constexpr CK_OBJECT_HANDLE Certificate = 3;

struct Shared {
    Shared(CK_FUNCTION_LIST_PTR list, const std::vector<Message>& m, const Contents& c)
        : p11(list), messages(m), contents(c) {}

    CK_FUNCTION_LIST_PTR p11;
    const std::vector<Message>& messages;
    const Contents& contents;
    // The time runs from when the gate opens.
    StartGate gate;
    std::chrono::steady_clock::time_point end;
    // The C_CloseAllSessions calls begun and ended: a session may be gone
    // once more have begun than had ended when it was opened.
    std::atomic<int> closesBegun{0};
    std::atomic<int> closesEnded{0};
    FailureTally failures;
};

// A session a thread opened, and the number of C_CloseAllSessions calls
// that had ended when it did.
struct Held {
    CK_SESSION_HANDLE handle = 0;
    int openedAt = 0;
};

// One thread of the host: a session of its own and a round of work after
// another until the time is up. Thread 0 alone logs in and out, as a host
// does that logs in once for all its threads; the others see the login come
// and go.
class Worker {
public:
    Worker(Shared& shared, int id) : s(shared), p11(shared.p11), id(id), random(static_cast<unsigned>(id) + 1) {}

    void run() {
        s.gate.wait();
        while (std::chrono::steady_clock::now() < s.end) {
            if (own.handle == 0 && !open(own)) return;
            switch (random() % 9) {
                case 0: digest_in_pieces(); break;
                case 1: digest_across_saved_state(); break;
                case 2: digest_between_sessions(); break;
                case 3: digest_at_once(); break;
                case 4: search(); break;
                case 5: read_attributes(); break;
                case 6: seeded_random(); break;
                case 7: id == 0 ? login_and_logout() : session_state(); break;
                case 8: open_and_close(); break;
            }
        }
    }

    int checked = 0;  // rounds that ran to the end and were checked
    int lost = 0;     // rounds that found their session closed by the closer

private:
    void fail(const std::string& what) { s.failures.add("thread " + std::to_string(id) + ": " + what); }

    // answered: the call gave one of the expected codes. A session closed
    // under the thread is not a failure if a close came after it was opened;
    // the round ends and the thread opens a new session.
    bool answered(CK_RV rv, const char* call, Held& held, CK_RV expected, CK_RV alsoExpected = CKR_OK) {
        if (rv == expected || rv == alsoExpected) return true;
        if (gone(rv, held.openedAt, call)) {
            held.handle = 0;
            return false;
        }
        fail(std::string(call) + " answered " + rv_name(rv));
        return false;
    }

    bool ok(CK_RV rv, const char* call, Held& held) { return answered(rv, call, held, CKR_OK); }
    bool ok(CK_RV rv, const char* call) { return ok(rv, call, own); }

    // gone: rv says the session is closed. That is a failure unless a close
    // began after the session was opened.
    bool gone(CK_RV rv, int openedAt, const char* call) {
        if (rv != CKR_SESSION_HANDLE_INVALID && rv != CKR_SESSION_CLOSED) return false;
        if (s.closesBegun.load() > openedAt) {
            ++lost;
        } else {
            fail(std::string(call) + " lost a session nobody closed");
        }
        return true;
    }

    bool open(Held& held) {
        held.openedAt = s.closesEnded.load();
        const CK_RV rv = p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &held.handle);
        if (rv != CKR_OK) {
            held.handle = 0;
            fail(std::string("C_OpenSession answered ") + rv_name(rv));
        }
        return rv == CKR_OK;
    }

    // Closes a second session unless the closer has.
    void close(Held& held) {
        if (held.handle != 0 && ok(p11->C_CloseSession(held.handle), "C_CloseSession", held)) held.handle = 0;
    }

    void check(bool good, const std::string& what) {
        if (good) {
            ++checked;
        } else {
            fail(what);
        }
    }

    const Message& any_message() { return s.messages[random() % s.messages.size()]; }

    CK_MECHANISM any_mechanism(const Message& m, const Bytes*& expected) {
        const bool md5 = random() % 2 == 0;
        expected = md5 ? &m.md5 : &m.sha1;
        return CK_MECHANISM{md5 ? CKM_MD5 : CKM_SHA_1, nullptr, 0};
    }

    bool update(const Bytes& data, size_t from, size_t to, Held& held) {
        if (from == to) return true;
        Bytes part(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to));
        return ok(p11->C_DigestUpdate(held.handle, part.data(), static_cast<CK_ULONG>(part.size())), "C_DigestUpdate",
                  held);
    }

    // Updates with pieces of random sizes from `from` to `to` (the end).
    bool update_in_pieces(const Bytes& data, size_t from, Held& held, size_t to = SIZE_MAX) {
        to = std::min(to, data.size());
        while (from < to) {
            const size_t next = std::min(to, from + 1 + random() % 200);
            if (!update(data, from, next, held)) return false;
            from = next;
        }
        return true;
    }
    bool update_in_pieces(const Bytes& data, size_t from) { return update_in_pieces(data, from, own); }

    bool final_is(const Bytes& expected, const char* what, Held& held) {
        CK_BYTE digest[20] = {};
        CK_ULONG length = sizeof digest;
        if (!ok(p11->C_DigestFinal(held.handle, digest, &length), "C_DigestFinal", held)) return false;
        check(Bytes(digest, digest + length) == expected, what);
        return true;
    }
    bool final_is(const Bytes& expected, const char* what) { return final_is(expected, what, own); }

    bool save(CK_BYTE (&saved)[120], Held& held) {
        CK_ULONG length = sizeof saved;
        return ok(p11->C_GetOperationState(held.handle, saved, &length), "C_GetOperationState", held);
    }

    bool restore(CK_BYTE (&saved)[120], Held& held) {
        return ok(p11->C_SetOperationState(held.handle, saved, sizeof saved, 0, 0), "C_SetOperationState", held);
    }

    void digest_in_pieces() {
        const Message& m = any_message();
        const Bytes* expected = nullptr;
        CK_MECHANISM mechanism = any_mechanism(m, expected);
        if (!ok(p11->C_DigestInit(own.handle, &mechanism), "C_DigestInit")) return;
        if (update_in_pieces(m.data, 0)) (void)final_is(*expected, "a digest in pieces differs from OpenSSL's");
    }

    void digest_across_saved_state() {
        const Message& m = any_message();
        const Bytes* expected = nullptr;
        CK_MECHANISM mechanism = any_mechanism(m, expected);
        const size_t split = m.data.empty() ? 0 : random() % m.data.size();
        CK_BYTE saved[120] = {};
        if (!ok(p11->C_DigestInit(own.handle, &mechanism), "C_DigestInit") || !update(m.data, 0, split, own) ||
            !save(saved, own) || !update_in_pieces(m.data, split) ||
            !final_is(*expected, "a digest differs before its restore"))
            return;
        if (!restore(saved, own)) return;
        if (update_in_pieces(m.data, split)) (void)final_is(*expected, "a restored digest differs from OpenSSL's");
    }

    // A saved state goes from the thread's session to a second one and back:
    // the second goes on from the first's state, the first from the second's,
    // and each ends with OpenSSL's digest.
    void digest_between_sessions() {
        const Message& m = any_message();
        const Bytes* expected = nullptr;
        CK_MECHANISM mechanism = any_mechanism(m, expected);
        const size_t size = m.data.size();
        const size_t first = random() % (size + 1);
        const size_t second = first + random() % (size - first + 1);
        CK_BYTE saved[120] = {};
        if (!ok(p11->C_DigestInit(own.handle, &mechanism), "C_DigestInit") || !update(m.data, 0, first, own) ||
            !save(saved, own))
            return;
        Held other;
        if (!open(other)) return;
        if (restore(saved, other) && update_in_pieces(m.data, first, other, second) && save(saved, other) &&
            restore(saved, own) && update_in_pieces(m.data, second) &&
            final_is(*expected, "a digest back from another session differs from OpenSSL's") &&
            update_in_pieces(m.data, second, other)) {
            (void)final_is(*expected, "a digest carried into another session differs from OpenSSL's", other);
        }
        close(other);
    }

    void digest_at_once() {
        const Message& m = any_message();
        const Bytes* expected = nullptr;
        CK_MECHANISM mechanism = any_mechanism(m, expected);
        // A null pointer is refused even for no bytes.
        Bytes data = m.data;
        data.reserve(1);
        CK_BYTE digest[20] = {};
        CK_ULONG length = sizeof digest;
        if (!ok(p11->C_DigestInit(own.handle, &mechanism), "C_DigestInit") ||
            !ok(p11->C_Digest(own.handle, data.data(), static_cast<CK_ULONG>(data.size()), digest, &length),
                "C_Digest"))
            return;
        check(Bytes(digest, digest + length) == *expected, "C_Digest differs from OpenSSL");
    }

    // The login is every session's, and the token leaves out a private
    // object that is hidden when its turn comes: thread 0's login or logout
    // may show or hide the private key and the clock at any point of the
    // search. The public objects are always found, all in descending order,
    // none twice.
    void search() {
        const bool all = random() % 2 == 0;
        CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
        CK_ATTRIBUTE byClass{CKA_CLASS, &certificate, sizeof certificate};
        if (!ok(p11->C_FindObjectsInit(own.handle, all ? nullptr : &byClass, all ? 0 : 1), "C_FindObjectsInit"))
            return;
        std::vector<CK_OBJECT_HANDLE> found;
        for (;;) {
            CK_OBJECT_HANDLE handles[2] = {};
            CK_ULONG count = 0;
            if (!ok(p11->C_FindObjects(own.handle, handles, 2, &count), "C_FindObjects")) return;
            if (count == 0) break;
            found.insert(found.end(), handles, handles + count);
        }
        if (!ok(p11->C_FindObjectsFinal(own.handle), "C_FindObjectsFinal")) return;
        std::ostringstream names;
        for (CK_OBJECT_HANDLE h : found) names << ' ' << h;
        if (!all) {
            check(found == std::vector<CK_OBJECT_HANDLE>{Certificate},
                  "a search for the certificate found" + names.str());
            return;
        }
        const bool descending = std::adjacent_find(found.begin(), found.end(), std::less_equal<>()) == found.end();
        const auto has = [&](CK_OBJECT_HANDLE h) { return std::find(found.begin(), found.end(), h) != found.end(); };
        const bool known = std::all_of(found.begin(), found.end(), [](CK_OBJECT_HANDLE h) { return h >= 1 && h <= 4; });
        check(descending && known && has(DataObject) && has(Certificate),
              "a search of all objects found" + names.str());
    }

    void read_attributes() {
        Bytes value(s.contents.certificate.size() + 1);
        CK_ATTRIBUTE attributes[] = {{CKA_VALUE, value.data(), static_cast<CK_ULONG>(value.size())}};
        if (!ok(p11->C_GetAttributeValue(own.handle, Certificate, attributes, 1), "C_GetAttributeValue")) return;
        value.resize(attributes[0].ulValueLen);
        check(value == s.contents.certificate, "the certificate's value differs");
        CK_BYTE label[64] = {};
        CK_ATTRIBUTE byLabel{CKA_LABEL, label, sizeof label};
        if (!ok(p11->C_GetAttributeValue(own.handle, DataObject, &byLabel, 1), "C_GetAttributeValue")) return;
        check(Bytes(label, label + byLabel.ulValueLen) == s.contents.dataLabel, "the data object's label differs");
    }

    // The generator is the calling thread's: the same seed gives the same
    // bytes whatever the other threads draw.
    void seeded_random() {
        CK_BYTE seed[8];
        for (CK_BYTE& byte : seed) byte = static_cast<CK_BYTE>(random());
        CK_BYTE first[48] = {};
        CK_BYTE second[48] = {};
        if (!ok(p11->C_SeedRandom(own.handle, seed, sizeof seed), "C_SeedRandom") ||
            !ok(p11->C_GenerateRandom(own.handle, first, sizeof first), "C_GenerateRandom") ||
            !ok(p11->C_SeedRandom(own.handle, seed, sizeof seed), "C_SeedRandom") ||
            !ok(p11->C_GenerateRandom(own.handle, second, sizeof second), "C_GenerateRandom"))
            return;
        check(Bytes(first, first + sizeof first) == Bytes(second, second + sizeof second),
              "one seed gave two runs of random bytes");
    }

    // Thread 0's: nobody else logs in, and closing every session logs out,
    // so its login and its logout both succeed unless its session is gone.
    void login_and_logout() {
        if (!ok(login_user(p11, own.handle), "C_Login")) return;
        CK_SESSION_INFO info{};
        if (!ok(p11->C_GetSessionInfo(own.handle, &info), "C_GetSessionInfo")) return;
        check(info.state == CKS_RO_USER_FUNCTIONS, "a session state of " + std::to_string(info.state));
        if (!ok(p11->C_Logout(own.handle), "C_Logout")) return;
        ++checked;
    }

    // The other threads see thread 0's login come and go.
    void session_state() {
        CK_SESSION_INFO info{};
        if (!ok(p11->C_GetSessionInfo(own.handle, &info), "C_GetSessionInfo")) return;
        check(info.flags == CKF_SERIAL_SESSION &&
                  (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RO_PUBLIC_SESSION),
              "a session state of " + std::to_string(info.state));
    }

    // A second session of the thread's, or its own closed and opened anew.
    void open_and_close() {
        if (random() % 2 == 0) {
            if (!ok(p11->C_CloseSession(own.handle), "C_CloseSession")) return;
            own.handle = 0;
            ++checked;
            return;
        }
        Held other;
        if (!open(other)) return;
        CK_SESSION_INFO info{};
        const CK_RV rv = p11->C_GetSessionInfo(other.handle, &info);
        const CK_RV closed = p11->C_CloseSession(other.handle);
        if (gone(rv, other.openedAt, "C_GetSessionInfo") || gone(closed, other.openedAt, "C_CloseSession")) return;
        check(rv == CKR_OK && closed == CKR_OK && info.flags == CKF_SERIAL_SESSION,
              "a second session answered " + rv_name(rv) + " and " + rv_name(closed));
    }

    Shared& s;
    CK_FUNCTION_LIST_PTR p11;
    int id;
    std::mt19937 random;
    Held own;
};

class BridgeLoad : public LoadedTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(BridgeLoad, ThreadsInSessionsOfTheirOwnWhileAllSessionsCloseNowAndThen) {
    const LoadCase& c = GetParam();
    CK_C_INITIALIZE_ARGS args = initialize_args(c.locking);
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    const std::vector<Message> messages = load_messages();
    for (const Message& m : messages) ASSERT_FALSE(m.md5.empty() || m.sha1.empty()) << "OpenSSL digests nothing";
    Contents contents;
    CK_SESSION_HANDLE reader = 0;
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &reader));
    contents.certificate = read_attribute(p11, reader, Certificate, CKA_VALUE);
    contents.dataLabel = read_attribute(p11, reader, DataObject, CKA_LABEL);
    ASSERT_RV(CKR_OK, p11->C_CloseSession(reader));
    ASSERT_EQ(contents.certificate.size(), 1144UL);

    Shared shared(p11, messages, contents);
    std::vector<Worker> workers;
    workers.reserve(static_cast<size_t>(c.threads));
    for (int i = 0; i < c.threads; ++i) workers.emplace_back(shared, i);
    std::vector<std::thread> threads;
    for (Worker& worker : workers) threads.emplace_back(&Worker::run, &worker);
    shared.gate.wait_for(c.threads);
    shared.end = std::chrono::steady_clock::now() + load_duration();
    shared.gate.open();
    std::mt19937 random(7);
    while (std::chrono::steady_clock::now() < shared.end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 45));
        ++shared.closesBegun;
        const CK_RV rv = p11->C_CloseAllSessions(0);
        ++shared.closesEnded;
        if (rv != CKR_OK) shared.failures.add(std::string("C_CloseAllSessions answered ") + rv_name(rv));
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(shared.failures.total(), 0) << shared.failures.first_failure();
    int lost = 0;
    for (const Worker& worker : workers) {
        EXPECT_GT(worker.checked, 0) << "a thread never finished a round";
        lost += worker.lost;
    }
    std::printf("%d threads: %d rounds checked, %d ended by %d closes of all sessions\n", c.threads,
                [&] {
                    int sum = 0;
                    for (const Worker& worker : workers) sum += worker.checked;
                    return sum;
                }(),
                lost, shared.closesEnded.load());
    EXPECT_GT(shared.closesEnded.load(), 0);
    EXPECT_GT(lost, 0) << "no session was closed under a thread";
    EXPECT_RV(CKR_OK, p11->C_CloseAllSessions(0));
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
    EXPECT_EQ(mutex_calls().lock, mutex_calls().unlock);
    EXPECT_EQ(mutex_misuses(), 0) << first_mutex_misuse();
}

// Rows of thread counts and locking; a host with more threads is one more
// row, as long as each thread's two sessions fit the bridge's limit.
const LoadCase LoadCases[] = {{64, Locking::os}, {64, Locking::application}};

INSTANTIATE_TEST_SUITE_P(Cases, BridgeLoad, ::testing::ValuesIn(LoadCases), [](const auto& info) {
    return std::to_string(info.param.threads) + "Threads_" + locking_label(info.param.locking);
});

}  // namespace
