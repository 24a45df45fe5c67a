// The per-thread copies of the image's TLS section that the Windows build
// keeps its thread state in: each thread starts from the initial value, its
// writes stay its own, and the section lies where the image's TLS directory
// says the loader copies it from.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "base/thread_image.h"

extern "C" const IMAGE_TLS_DIRECTORY _tls_used;

namespace {

THREAD_IMAGE uint32_t counterImage = 7;
THREAD_IMAGE uint64_t wideImage = 0x1122334455667788;

TEST(ThreadImage, TheDirectoryCoversTheImages) {
    EXPECT_EQ(_tls_used.StartAddressOfRawData, reinterpret_cast<uintptr_t>(&_tls_start));
    for (uintptr_t address : {reinterpret_cast<uintptr_t>(&counterImage), reinterpret_cast<uintptr_t>(&wideImage)}) {
        EXPECT_GE(address, _tls_used.StartAddressOfRawData);
        EXPECT_LT(address, _tls_used.EndAddressOfRawData);
    }
}

TEST(ThreadImage, EveryThreadStartsFromTheInitialValueAndKeepsItsOwn) {
    EXPECT_EQ(thread_copy(counterImage), 7U);
    thread_copy(counterImage) = 8;
    thread_copy(wideImage) += 1;

    uint32_t seen = 0;
    uint64_t seenWide = 0;
    std::thread([&] {
        seen = thread_copy(counterImage);
        seenWide = thread_copy(wideImage);
        thread_copy(counterImage) = 100;
    }).join();

    EXPECT_EQ(seen, 7U);
    EXPECT_EQ(seenWide, 0x1122334455667788U);
    EXPECT_EQ(thread_copy(counterImage), 8U);
    EXPECT_EQ(thread_copy(wideImage), 0x1122334455667789U);
    // The images themselves are never written.
    EXPECT_EQ(counterImage, 7U);
}

}  // namespace

#endif
