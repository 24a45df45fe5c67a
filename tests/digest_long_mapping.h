// Inputs longer than 4 GiB without 4 GiB of memory: a range of address
// space in which every 1 MiB slot shows the same 1 MiB of memory, filled
// with pattern() (whose period divides the slot, so the whole range reads
// as one continuous pattern). Optionally the last slot shows memory of its
// own, to tell writes beyond the first 4 GiB from writes before them.
#pragma once

#include <cstdint>
#include <cstring>

#include "digest_support.h"
#include "support/fixtures.h"
#include "support/wide_lengths.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

class RepeatedMapping {
public:
    static constexpr uint64_t SLOT = uint64_t{1} << 20;

    RepeatedMapping(uint64_t length, bool ownLastSlot) : slots_((length + SLOT - 1) / SLOT) {
        shared_ = make_memory();
        last_ = ownLastSlot ? make_memory() : shared_;
        void* reserved = mmap(nullptr, slots_ * SLOT, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (shared_ < 0 || last_ < 0 || reserved == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(reserved);
        for (uint64_t i = 0; i < slots_; ++i) {
            const int fd = i + 1 == slots_ ? last_ : shared_;
            if (mmap(base_ + i * SLOT, SLOT, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
                return;
            }
        }
        const Bytes fill = pattern(SLOT);
        std::memcpy(base_, fill.data(), SLOT);
        if (ownLastSlot) std::memcpy(last_slot(), fill.data(), SLOT);
        ok_ = true;
    }

    ~RepeatedMapping() {
        if (base_ != nullptr) munmap(base_, slots_ * SLOT);
        if (last_ != shared_ && last_ >= 0) close(last_);
        if (shared_ >= 0) close(shared_);
    }

    RepeatedMapping(const RepeatedMapping&) = delete;
    RepeatedMapping& operator=(const RepeatedMapping&) = delete;

    bool ok() const { return ok_; }
    uint8_t* data() const { return base_; }
    uint8_t* last_slot() const { return base_ + (slots_ - 1) * SLOT; }

private:
    static int make_memory() {
        const int fd = memfd_create("repeated-input", 0);
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(SLOT)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    uint64_t slots_;
    int shared_ = -1;
    int last_ = -1;
    uint8_t* base_ = nullptr;
    bool ok_ = false;
};
#else
// Without memfd_create there is no such mapping; LongLengthTest skips before
// a test would make one.
class RepeatedMapping {
public:
    static constexpr uint64_t SLOT = uint64_t{1} << 20;
    RepeatedMapping(uint64_t, bool) {}
    bool ok() const { return false; }
    uint8_t* data() const { return nullptr; }
    uint8_t* last_slot() const { return nullptr; }
};
#endif

// The long length of these tests, 2^32 + 777 bytes, and the digests of that
// many bytes of pattern(), computed with OpenSSL 3.0 (openssl md5, openssl
// sha1) from the same bytes written to a pipe.
constexpr uint64_t LONG_LENGTH = (uint64_t{1} << 32) + 777;
constexpr const char* LONG_MD5 = "fd1508c91a30a727fffa982a9187c64d";
constexpr const char* LONG_SHA1 = "1a44384336af811b8d9bfad031a1f8a1f36e276e";

// The long-length tests need a 64-bit CK_ULONG and memfd_create.
class LongLengthTest : public SessionTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_WIDE_LENGTHS_EXIST();
#if !defined(__linux__)
        GTEST_SKIP() << "the long input needs memfd_create";
#endif
        SessionTest::SetUp();
    }
};
