/*
 * Runs one workload on several pinned threads at once and adds up their rates. run_threads starts
 * a worker for each CPU, waits until all have arrived at a shared gate, opens it, sleeps for the
 * length of the run and raises the stop flag. Each worker goes through call_until_stopped, by way
 * of digest_thread or call_thread, and leaves its count, time and error in its own outcome. Every
 * worker must reach the gate, even one that has already failed, because the run does not begin
 * until all are there. An error in one thread voids the whole result.
 */
#include "scaling_runs.h"

#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "measure.h"
#include "workloads.h"

namespace {

// What a checked call answers when its code is CKR_OK but its result is not
// the session's: never a code that a module gives.
constexpr CK_RV WrongAnswer = CKR_VENDOR_DEFINED | 0x5CA1E;

// Workers raise `ready`, while the starting thread alone sets `go` and `stop`. It lives on the
// stack of run_threads, which joins the workers before returning.
struct Gate {
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
};

// Each thread's outcome on a cache line of its own: the threads write them
// only after the stop, but the padding keeps that so if they ever do sooner.
struct alignas(64) ThreadOutcome {
    uint64_t calls = 0;
    double seconds = 0;
    std::string error;
};

// Tells the processor that the thread is spinning. On other architectures it does nothing and the
// wait is a plain loop.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool pin_this_thread(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

// Calls `call` from the gate's opening to its stop, counting the calls.
template <typename Call>
void call_until_stopped(Gate& gate, ThreadOutcome& outcome, Call call) {
    // Arrival is announced before the wait, so the gate cannot open while this thread is still
    // setting up.
    gate.ready.fetch_add(1);
    while (!gate.go.load(std::memory_order_acquire)) relax();
    // Counted in a local and stored after the loop, which keeps writes to the outcome out of the
    // timed part.
    uint64_t calls = 0;
    CK_RV rv = CKR_OK;
    const double start = now_seconds();
    while (!gate.stop.load(std::memory_order_relaxed)) {
        rv = call();
        // The failing call is not counted, and this thread stops early while the others run on.
        if (rv != CKR_OK) break;
        ++calls;
    }
    // The last call may end after the stop is raised. Since it is counted, its time is too: 1000
    // calls that took 0.502 s are divided by 0.502, not by the 0.5 asked for.
    outcome.seconds = now_seconds() - start;
    outcome.calls = calls;
    if (rv == WrongAnswer)
        outcome.error = "a call answered what its session does not hold";
    else if (rv != CKR_OK)
        outcome.error = rv_text(rv);
}

// OpenSSL's SHA-1 of `count` copies of the `chunk` bytes at `data`, fed a
// buffer of many copies at once so that it runs at full speed.
void expected_sha1(const CK_BYTE* data, size_t chunk, uint64_t count, unsigned char* digest) {
    // The chunk must be from 1 to 65,536 bytes. A larger one makes perBuffer zero, and the loop
    // below would then never bring `left` down.
    std::vector<unsigned char> copies(64 * 1024);
    const uint64_t perBuffer = copies.size() / chunk;
    for (uint64_t i = 0; i < perBuffer; ++i) std::memcpy(copies.data() + i * chunk, data, chunk);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    // With 1024-byte chunks the buffer holds 64 copies, so 150 copies are fed as 64, 64 and 22.
    for (uint64_t left = count; left > 0;) {
        const uint64_t now = std::min(left, perBuffer);
        EVP_DigestUpdate(context, copies.data(), now * chunk);
        left -= now;
    }
    EVP_DigestFinal_ex(context, digest, nullptr);
    EVP_MD_CTX_free(context);
}

// Feeds one long SHA-1 in the session for the whole run and checks it once at the end, outside the
// timed part. Thread 2 with 1024-byte chunks reads bytes 2048 to 3071, so bench_data must reach at
// least the number of threads times the chunk.
void digest_thread(ThreadedPeer& threaded, size_t index, size_t chunk, Gate& gate, ThreadOutcome& outcome) {
    CK_FUNCTION_LIST_PTR p11 = threaded.peer.p11;
    const CK_SESSION_HANDLE session = threaded.sessions[index];
    // Data of the thread's own, so that a digest fed another session's bytes
    // cannot come out right.
    auto data = const_cast<CK_BYTE_PTR>(bench_data()) + index * chunk;
    CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
    const CK_RV initRv = p11->C_DigestInit(session, &sha1);
    // If the init failed, the thread still passes the gate, and its first call hands back the
    // init's code, which ends the loop and becomes the error.
    call_until_stopped(gate, outcome, [&] { return initRv == CKR_OK ? p11->C_DigestUpdate(session, data, chunk) : initRv; });
    if (initRv != CKR_OK) return;
    CK_BYTE digest[64];
    CK_ULONG length = sizeof digest;
    // Comes before the look at the outcome, so that a digest still active after a failed update is
    // ended too and does not hold up the session's next run.
    const CK_RV finalRv = p11->C_DigestFinal(session, digest, &length);
    if (!outcome.error.empty()) return;
    if (finalRv != CKR_OK) {
        outcome.error = "C_DigestFinal: " + rv_text(finalRv);
        return;
    }
    unsigned char expected[EVP_MAX_MD_SIZE];
    // The session has digested `calls` chunks, which is why the count must leave out a failed
    // update. With no calls, the expected value is the digest of no bytes.
    expected_sha1(data, chunk, outcome.calls, expected);
    if (length != 20 || std::memcmp(digest, expected, 20) != 0)
        outcome.error = "a digest differs from OpenSSL's of the same bytes";
}

// Each case makes its call through the thread's own session and returns WrongAnswer only when the
// code was CKR_OK. A call that failed keeps its own code, so the error text names the real cause.
void call_thread(ThreadedPeer& threaded, size_t index, const ScalingWorkload& workload, Gate& gate,
                 ThreadOutcome& outcome) {
    CK_FUNCTION_LIST_PTR p11 = threaded.peer.p11;
    const CK_SESSION_HANDLE session = threaded.sessions[index];
    const CK_OBJECT_HANDLE certificate = threaded.certificates[index];
    const CK_SLOT_ID slot = threaded.peer.slot;
    const CK_STATE state = threaded.loggedInState;
    const CK_ULONG labelLength = threaded.labelLength;
    const CK_ULONG searchFound = threaded.searchFound;
    switch (workload.kind) {
        case ScalingKind::getSessionInfo:
            return call_until_stopped(gate, outcome, [&] {
                CK_SESSION_INFO info;
                const CK_RV rv = p11->C_GetSessionInfo(session, &info);
                return rv == CKR_OK && (info.slotID != slot || info.state != state) ? WrongAnswer : rv;
            });
        case ScalingKind::getAttributeValue:
            return call_until_stopped(gate, outcome, [&] {
                // A label longer than 256 bytes does not fit and makes the call fail. Only the
                // length is compared, not the bytes.
                CK_BYTE label[256];
                CK_ATTRIBUTE attribute{CKA_LABEL, label, sizeof label};
                const CK_RV rv = p11->C_GetAttributeValue(session, certificate, &attribute, 1);
                return rv == CKR_OK && attribute.ulValueLen != labelLength ? WrongAnswer : rv;
            });
        case ScalingKind::random:
            // The buffer takes 64 bytes; run_threads turns larger requests away before any thread
            // starts. Random bytes have no expected value, so only the code is checked.
            return call_until_stopped(gate, outcome, [&, size = workload.size] {
                CK_BYTE out[64];
                return p11->C_GenerateRandom(session, out, size);
            });
        case ScalingKind::search:
            return call_until_stopped(gate, outcome, [&] {
                CK_ATTRIBUTE emptyTemplate{CKA_CLASS, nullptr, 0};
                CK_OBJECT_HANDLE found[10];
                CK_ULONG count = 0;
                // The count of zero makes the search match every object the session can see; the
                // template is there only to give a valid pointer. At most 10 handles are fetched,
                // so searchFound cannot be above 10.
                CK_RV rv = p11->C_FindObjectsInit(session, &emptyTemplate, 0);
                if (rv == CKR_OK) rv = p11->C_FindObjects(session, found, 10, &count);
                if (rv == CKR_OK) rv = p11->C_FindObjectsFinal(session);
                return rv == CKR_OK && count != searchFound ? WrongAnswer : rv;
            });
        // run_threads sends this kind to digest_thread. Arriving here would return without
        // reaching the gate and leave the run waiting for good.
        case ScalingKind::digestUpdates: break;
    }
}

}  // namespace

RateResult run_threads(ThreadedPeer& peer, const ScalingWorkload& workload, const std::vector<int>& cpus,
                       double seconds) {
    const size_t threads = cpus.size();
    // Worker i uses session i, so there must be at least as many sessions as CPUs.
    if (threads == 0 || threads > peer.sessions.size())
        return {0, peer.name + " has " + std::to_string(peer.sessions.size()) + " sessions for " +
                       std::to_string(threads) + " threads"};
    if (workload.kind == ScalingKind::random && workload.size > 64) return {0, "random requests up to 64 bytes"};
    Gate gate;
    // Sized before any thread starts and not resized after, because the workers hold references
    // into it.
    std::vector<ThreadOutcome> outcomes(threads);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            ThreadOutcome& outcome = outcomes[i];
            if (!pin_this_thread(cpus[i])) {
                // It still takes its place at the gate, which waits for all.
                call_until_stopped(gate, outcome, [] { return CKR_FUNCTION_FAILED; });
                // Written after the loop so that it replaces the text of the stand-by code
                // returned there.
                outcome.error = "cannot pin a thread to CPU " + std::to_string(cpus[i]);
                return;
            }
            if (workload.kind == ScalingKind::digestUpdates)
                digest_thread(peer, i, workload.size, gate, outcome);
            else
                call_thread(peer, i, workload, gate, outcome);
        });
    }
    while (gate.ready.load() < threads) std::this_thread::yield();
    // The release pairs with the acquire in the waiting loop, so what was written before the
    // opening is seen by the workers.
    gate.go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    gate.stop.store(true, std::memory_order_relaxed);
    // Joining makes the workers' outcomes visible here, so the stop flag itself needs no stronger
    // ordering.
    for (std::thread& worker : workers) worker.join();

    RateResult result;
    for (const ThreadOutcome& outcome : outcomes) {
        if (!outcome.error.empty()) return {0, outcome.error};
        // A thread that never got its turn in the run counts with no calls.
        if (outcome.seconds <= 0) return {0, "a thread was not timed"};
        // Each thread is divided by its own time: 1000 calls in 0.50 s and 900 in 0.45 s give 2000
        // + 2000 = 4000 calls per second.
        result.callsPerSecond += static_cast<double>(outcome.calls) / outcome.seconds;
    }
    return result;
}
