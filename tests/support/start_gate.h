// StartGate lets a load test's threads go at once, so that they really
// overlap: each thread waits at the gate, and the test opens it once all
// have arrived.
#pragma once

#include <atomic>
#include <thread>

class StartGate {
public:
    // wait marks the calling thread as arrived and returns when the gate opens.
    void wait() {
        ++arrived;
        while (!opened) std::this_thread::yield();
    }

    // wait_for returns once `threads` threads wait at the gate; open lets
    // them go.
    void wait_for(int threads) {
        while (arrived < threads) std::this_thread::yield();
    }
    void open() { opened = true; }

private:
    std::atomic<int> arrived{0};
    std::atomic<bool> opened{false};
};
