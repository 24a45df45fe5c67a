// Hands arbitrary blocks, 120 bytes long and of other lengths, to
// C_SetOperationState, in a session with or without a login, a search and a
// digest under way, and then drives digests and searches from whatever the
// block restored. A block is accepted only with the length 120, the digest
// bit alone in its first word and no key handles; an accepted block reads
// back byte for byte as it was given; and no restored stack makes the search
// return a handle that names no object, or one handle twice.
//
// Input: a byte of setup choices, the block's length, the key handles, the
// block (from the input, or the session's own saved block with bytes
// changed), then the calls that follow it.
#include <cstring>
#include <vector>

#include "harness.h"
#include "base/byte_order.h"

namespace {

constexpr CK_ULONG BlockSize = 120;
constexpr size_t FoundCountOffset = 100;

struct Driver {
    Driver(CK_FUNCTION_LIST_PTR list, FuzzInput& input) : p11(list), in(input), source(input) {}

    CK_FUNCTION_LIST_PTR p11;
    FuzzInput& in;
    FuzzSource source;
    std::vector<uint8_t> block;
    bool blockNull = false;
    CK_ULONG blockLength = 0;
    CK_OBJECT_HANDLE encryptionKey = 0;
    CK_OBJECT_HANDLE authenticationKey = 0;
    std::vector<CK_ULONG> searchReturned;

    void setup() {
        const uint8_t choice = in.byte();
        open_session(p11, (choice & 0x01) != 0);
        if (choice & 0x02) (void)p11->C_FindObjectsInit(0, nullptr, 0);
        if (choice & 0x04) {
            CK_MECHANISM mechanism{static_cast<CK_MECHANISM_TYPE>(choice & 0x08 ? CKM_SHA_1 : CKM_MD5), nullptr, 0};
            (void)p11->C_DigestInit(0, &mechanism);
            std::vector<uint8_t> data(in.byte());
            in.bytes(data.data(), data.size());
            (void)p11->C_DigestUpdate(0, data.data(), static_cast<CK_ULONG>(data.size()));
        }
    }

    // The block: its length, its key handles, then its bytes.
    void read_block() {
        const uint8_t lengthChoice = in.byte();
        uint64_t length = BlockSize;
        if (lengthChoice >= 0xF0) {
            length = in.word();
        } else if (lengthChoice >= 0xC0) {
            length = 100 + (lengthChoice - 0xC0);
        }
        blockLength = static_cast<CK_ULONG>(length);
        const uint8_t keys = in.byte();
        if (keys & 0x01) encryptionKey = static_cast<CK_OBJECT_HANDLE>(in.handle());
        if (keys & 0x02) authenticationKey = static_cast<CK_OBJECT_HANDLE>(in.handle());
        if (length > MAX_BUFFER) {
            blockNull = true;
            return;
        }
        block.resize(static_cast<size_t>(length));
        if ((keys & 0x04) && length == BlockSize && saved(block)) {
            for (int changes = in.byte() % 8; changes > 0; --changes) block[in.byte() % BlockSize] ^= in.byte();
        } else {
            in.bytes(block.data(), block.size());
        }
    }

    // The module's own saved block, when a digest is active.
    bool saved(std::vector<uint8_t>& out) {
        CK_ULONG length = BlockSize;
        return p11->C_GetOperationState(0, out.data(), &length) == CKR_OK;
    }

    CK_RV restore() {
        Buffers buffers;
        CK_BYTE_PTR data = blockNull ? nullptr : buffers.add_copy(block.data(), block.size(), Role::input);
        const ObservableState before = observe(p11);
        const CK_RV rv = p11->C_SetOperationState(0, data, blockLength, encryptionKey, authenticationKey);
        check_answer(p11, "C_SetOperationState", rv, buffers, before);
        if (rv != CKR_OK) return rv;
        if (blockLength != BlockSize || load32_le(block.data()) != 0x400 || encryptionKey != 0 ||
            authenticationKey != 0) {
            fuzz_fail("C_SetOperationState", "accepted a block it must refuse", rv);
        }
        check_read_back();
        searchReturned.clear();
        return rv;
    }

    void check_read_back() {
        std::vector<uint8_t> back(BlockSize);
        if (!saved(back)) fuzz_fail("C_GetOperationState", "no state after a restore", 0);
        if (std::memcmp(back.data(), block.data(), FoundCountOffset) != 0) {
            fuzz_fail("C_GetOperationState", "the digest does not read back as restored", 0);
        }
        // A block that was accepted is kept as it was given, search stack
        // and all: one the search could not trust is refused, not mended.
        if (std::memcmp(back.data(), block.data(), BlockSize) != 0) {
            fuzz_fail("C_GetOperationState", "the search stack does not read back as restored", 0);
        }
    }

    // One call after the restore, chosen by the input.
    void step() {
        Buffers buffers;
        const ObservableState before = observe(p11);
        const uint8_t op = in.byte();
        const bool null = (op & 0x80) != 0;
        CK_RV rv = CKR_OK;
        const char* name = "";
        switch (op % 9) {
            case 0: {
                name = "C_DigestUpdate";
                CK_ULONG length = 0;
                CK_BYTE_PTR data = buffers.sized(source, Kind::data, null, Role::input, length);
                rv = p11->C_DigestUpdate(0, data, length);
                break;
            }
            case 1: {
                name = "C_Digest";
                CK_ULONG length = 0;
                CK_BYTE_PTR data = buffers.sized(source, Kind::data, false, Role::input, length);
                CK_ULONG capacity = 0;
                CK_BYTE_PTR digest = buffers.sized(source, Kind::output, null, Role::output, capacity);
                CK_ULONG_PTR digestLength = buffers.add_length(false, capacity);
                rv = p11->C_Digest(0, data, length, digest, digestLength);
                if (rv == CKR_OK && *digestLength != 16 && *digestLength != 20) fuzz_fail(name, "a digest length", rv);
                break;
            }
            case 2: {
                name = "C_DigestFinal";
                CK_ULONG capacity = 0;
                CK_BYTE_PTR digest = buffers.sized(source, Kind::output, null, Role::output, capacity);
                CK_ULONG_PTR digestLength = buffers.add_length(false, capacity);
                rv = p11->C_DigestFinal(0, digest, digestLength);
                if (rv == CKR_OK && *digestLength != 16 && *digestLength != 20) fuzz_fail(name, "a digest length", rv);
                break;
            }
            case 3: {
                name = "C_GetOperationState";
                CK_ULONG capacity = 0;
                CK_BYTE_PTR state = buffers.sized(source, Kind::output, null, Role::output, capacity);
                CK_ULONG_PTR length = buffers.add_length(false, capacity);
                rv = p11->C_GetOperationState(0, state, length);
                if (rv == CKR_OK && *length != BlockSize) fuzz_fail(name, "a length other than 120", rv);
                break;
            }
            case 4: {
                name = "C_FindObjects";
                const CK_ULONG max = in.byte() % 6;
                auto* handles = reinterpret_cast<CK_OBJECT_HANDLE_PTR>(
                    buffers.add(max * sizeof(CK_OBJECT_HANDLE), Role::output));
                CK_ULONG_PTR count = buffers.add_length(false, 0);
                rv = p11->C_FindObjects(0, handles, max, count);
                if (rv == CKR_OK) check_search_results(handles, *count, max, searchReturned);
                break;
            }
            case 5: {
                name = "C_FindObjectsInit";
                const CK_ULONG count = in.byte() % 3;
                CK_ATTRIBUTE_PTR attributes = buffers.attribute_template(source, count, Role::input);
                rv = p11->C_FindObjectsInit(0, attributes, count);
                if (rv == CKR_OK) searchReturned.clear();
                break;
            }
            case 6: {
                name = "C_Login";
                rv = login_user(p11);
                if (rv == CKR_USER_ALREADY_LOGGED_IN) {
                    name = "C_Logout";
                    rv = p11->C_Logout(0);
                }
                break;
            }
            case 7: {
                name = "C_DigestInit";
                CK_MECHANISM_PTR mechanism = buffers.mechanism(source);
                rv = p11->C_DigestInit(0, mechanism);
                break;
            }
            case 8: restore(); return;
        }
        check_answer(p11, name, rv, buffers, before);
    }
};

constexpr int MaxSteps = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_module();
    FuzzInput in(data, size);
    Driver driver(module_functions(), in);
    driver.setup();
    driver.read_block();
    driver.restore();
    for (int steps = 0; steps < MaxSteps && !in.empty(); ++steps) driver.step();
    return 0;
}
