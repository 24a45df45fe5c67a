// FailureTally counts the failures that the threads of a load test find and
// keeps the first one, for the test's message.
#pragma once

#include <mutex>
#include <string>

class FailureTally {
public:
    void add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        if (count++ == 0) first = what;
    }
    int total() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    std::string first_failure() {
        std::lock_guard<std::mutex> lock(mutex);
        return first;
    }

private:
    std::mutex mutex;
    int count = 0;
    std::string first;
};
