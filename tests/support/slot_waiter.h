// A thread blocked in C_WaitForSlotEvent(0), for the tests of waits that
// C_Finalize ends, and a bounded wait for a condition.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "cryptoki.h"

constexpr CK_SLOT_ID Unwritten = 0x5A5A;
// How long a waiter that is to stay blocked is watched, and how long one that
// is to return may take.
constexpr std::chrono::milliseconds Blocked{200};
constexpr std::chrono::milliseconds Bound{5000};

// within polls done until it holds, for at most limit.
template <typename Predicate>
bool within(std::chrono::milliseconds limit, Predicate done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A thread blocked in C_WaitForSlotEvent(0). Its record outlives the object,
// so that a waiter that never returns (a failed test) writes nothing freed.
class Waiter {
public:
    explicit Waiter(CK_FUNCTION_LIST_PTR p11) : record(std::make_shared<Record>()) {
        thread = std::thread([p11, record = record] {
            record->started = true;
            record->rv = p11->C_WaitForSlotEvent(0, &record->slot, nullptr);
            record->done = true;
        });
    }
    ~Waiter() {
        if (record->done) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    bool started() const { return record->started; }
    bool done() const { return record->done; }
    bool returns_within(std::chrono::milliseconds limit) const {
        return within(limit, [this] { return done(); });
    }
    // The waiter has begun its call and is still in it after a while.
    bool stays_blocked() const {
        return within(Bound, [this] { return started(); }) && !returns_within(Blocked);
    }
    CK_RV rv() const { return record->rv; }
    CK_SLOT_ID slot() const { return record->slot; }

private:
    struct Record {
        std::atomic<bool> started{false};
        std::atomic<bool> done{false};
        std::atomic<CK_RV> rv{0xFFFFFFFF};
        CK_SLOT_ID slot = Unwritten;
    };
    std::shared_ptr<Record> record;
    std::thread thread;
};

