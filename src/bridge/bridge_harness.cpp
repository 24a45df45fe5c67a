#include "bridge/bridge_harness.h"

#include <cstring>
#include <type_traits>

#include "bridge/bridge_locks.h"
#include "bridge/bridge_setting_text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// The counts are 64-bit on every platform, and lock-free there, or they
// would need a runtime library's locks.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

constinit std::atomic<bool> harnessInUse{false};
constinit std::atomic<bool> callInHarness[CALL_COUNT] = {};

namespace {

constexpr unsigned READER_SLOTS = 16;

struct alignas(64) ReaderSlot {
    std::atomic<uint32_t> readers;
};

struct alignas(64) CallCount {
    std::atomic<uint64_t> calls;
};

constinit ReaderSlot readerSlots[READER_SLOTS] = {};
constinit std::atomic<bool> writerHolds{false};

// What is in force: changed by the writer alone, read by the readers.
struct InForce {
    FaultRules faults;
    LogFile log;
    bool times;
    bool any;
    char path[LOG_PATH_LIMIT + 1];
    size_t pathLength;
};
constinit InForce inForce = {{}, LOG_FILE_CLOSED, true, false, {}, 0};
static_assert(std::is_trivially_destructible_v<InForce>);

constinit CallCount callCounts[CALL_COUNT] = {};
constinit std::atomic<uint64_t> sequence{0};
constinit std::atomic<uint64_t> lost{0};

// Thread numbers. A forked child numbers its threads anew: a thread's
// number counts in the numbering it was given in, the child's starting at
// the fork.
constinit std::atomic<uint32_t> threadsNumbered{0};
#if defined(_WIN32)
// The numbers live in a TLS slot of the system's, taken once by the first
// C_Initialize that puts a harness in force, since MinGW's thread_local
// would allocate each thread's copy. Windows has no fork.
constinit DWORD threadSlot = TLS_OUT_OF_INDEXES;
#else
constinit std::atomic<uint32_t> numbering{0};
struct ThreadNumber {
    uint32_t numbering;
    uint32_t number;
};
constinit thread_local ThreadNumber threadNumber = {0, 0};
#endif

bool any_rules(const FaultRules& faults) {
    for (const FunctionRules& rules : faults.functions) {
        if (rules.count > 0) return true;
    }
    return false;
}

}  // namespace

uint64_t thread_number() {
#if defined(_WIN32)
    if (threadSlot == TLS_OUT_OF_INDEXES) return 0;
    uintptr_t number = reinterpret_cast<uintptr_t>(TlsGetValue(threadSlot));
    if (number == 0) {
        number = threadsNumbered.fetch_add(1, std::memory_order_relaxed) + 1u;
        (void)TlsSetValue(threadSlot, reinterpret_cast<void*>(number));
    }
    return number;
#else
    const uint32_t current = numbering.load(std::memory_order_relaxed);
    if (threadNumber.number == 0 || threadNumber.numbering != current) {
        threadNumber = {current, threadsNumbered.fetch_add(1, std::memory_order_relaxed) + 1};
    }
    return threadNumber.number;
#endif
}

unsigned enter_harness() {
    const unsigned slot = static_cast<unsigned>(thread_number() % READER_SLOTS);
    ReaderSlot& mine = readerSlots[slot];
    for (unsigned round = 0;;) {
        // Counted first, then the writer looked at, while the writer marks
        // itself first and then looks at the counts: one of the two sees
        // the other.
        mine.readers.fetch_add(1, std::memory_order_seq_cst);
        if (!writerHolds.load(std::memory_order_seq_cst)) return slot;
        mine.readers.fetch_sub(1, std::memory_order_seq_cst);
        while (writerHolds.load(std::memory_order_acquire)) back_off(round++);
    }
}

void leave_harness(unsigned slot) { readerSlots[slot].readers.fetch_sub(1, std::memory_order_release); }

void lock_harness() {
    for (unsigned round = 0; writerHolds.exchange(true, std::memory_order_seq_cst);) back_off(round++);
    for (ReaderSlot& slot : readerSlots) {
        for (unsigned round = 0; slot.readers.load(std::memory_order_seq_cst) != 0;) back_off(round++);
    }
}

void unlock_harness() { writerHolds.store(false, std::memory_order_release); }

bool harness_in_force() { return inForce.any; }
bool logging() { return inForce.log.handle != -1; }
bool log_times() { return inForce.times; }
const FunctionRules& rules_of(CallId id) { return inForce.faults.functions[index_of(id)]; }

uint64_t count_call(CallId id) { return callCounts[index_of(id)].calls.fetch_add(1, std::memory_order_relaxed) + 1; }

uint64_t next_sequence() { return sequence.fetch_add(1, std::memory_order_relaxed) + 1; }

void write_line(const char* text, size_t length) {
    if (!write_log_line(inForce.log, text, length)) lost.fetch_add(1, std::memory_order_relaxed);
}

uint64_t lines_lost() { return lost.load(std::memory_order_relaxed); }

void put_harness_in_force(const HostSettings& settings, const LogFile& log) {
#if defined(_WIN32)
    if (threadSlot == TLS_OUT_OF_INDEXES) threadSlot = TlsAlloc();
#endif
    close_log_file(inForce.log);
    inForce.faults = settings.faults;
    inForce.log = log;
    inForce.times = settings.log.times;
    std::memcpy(inForce.path, settings.log.path, sizeof inForce.path);
    inForce.pathLength = settings.log.pathLength;
    inForce.any = logging() || any_rules(settings.faults);
    for (CallCount& count : callCounts) count.calls.store(0, std::memory_order_relaxed);
    lost.store(0, std::memory_order_relaxed);
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        const bool in = logging() || settings.faults.hasEvents || settings.faults.functions[i].count > 0;
        callInHarness[i].store(in, std::memory_order_relaxed);
    }
    harnessInUse.store(inForce.any, std::memory_order_relaxed);
}

void note_lost_lines() {
    const unsigned slot = enter_harness();
    const uint64_t count = lines_lost();
    if (logging() && count > 0) report_lost_lines(count, std::string_view(inForce.path, inForce.pathLength));
    leave_harness(slot);
}

void drop_harness_in_child() {
    close_log_file(inForce.log);
    inForce.faults = {};
    inForce.any = false;
    for (std::atomic<bool>& in : callInHarness) in.store(false, std::memory_order_relaxed);
    harnessInUse.store(false, std::memory_order_relaxed);
    sequence.store(0, std::memory_order_relaxed);
    lost.store(0, std::memory_order_relaxed);
    threadsNumbered.store(0, std::memory_order_relaxed);
#if !defined(_WIN32)
    numbering.fetch_add(1, std::memory_order_relaxed);
#endif
    for (ReaderSlot& slot : readerSlots) slot.readers.store(0, std::memory_order_relaxed);
    unlock_harness();
}
