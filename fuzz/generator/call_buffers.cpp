/*
 * Allocates the memory for one call's arguments and keeps beside each block a snapshot of what it
 * held before the call. The other builders go through add, and changed finds a write by comparing
 * the live bytes with the snapshot.
 */
#include "call_buffers.h"

#include <cstring>

namespace {

constexpr uint8_t OutputPattern = 0xCB;

}  // namespace

uint8_t* Buffers::add(size_t size, Role role, ArgumentSource* source, Kind kind) {
    Block block{std::make_unique<uint8_t[]>(size), size, {}, role};
    if (role == Role::output) {
        std::memset(block.bytes.get(), OutputPattern, size);
    } else if (source != nullptr) {
        source->fill(kind, block.bytes.get(), size);
    }
    block.expected.assign(block.bytes.get(), block.bytes.get() + size);
    // Moving the block moves only its owning pointer, so addresses handed out earlier stay valid
    // when blocks_ grows.
    blocks_.push_back(std::move(block));
    return blocks_.back().bytes.get();
}

uint8_t* Buffers::add_copy(const void* from, size_t size, Role role) {
    uint8_t* bytes = add(size, role);
    if (size > 0) std::memcpy(bytes, from, size);
    // add took its snapshot before the copy, so it is taken again here.
    blocks_.back().expected.assign(bytes, bytes + size);
    return bytes;
}

CK_ULONG_PTR Buffers::add_length(bool null, CK_ULONG value) {
    if (null) return nullptr;
    return reinterpret_cast<CK_ULONG_PTR>(add_copy(&value, sizeof value, Role::output));
}

uint8_t* Buffers::sized(ArgumentSource& source, Kind kind, bool null, Role role, CK_ULONG& length) {
    const uint64_t wanted = source.number(kind);
    length = static_cast<CK_ULONG>(wanted);
    // The test uses the 64-bit number, before any narrowing to CK_ULONG, and a null result leaves
    // length as drawn.
    if (null || wanted > MAX_BUFFER) return nullptr;
    return add(static_cast<size_t>(wanted), role, &source, kind);
}

CK_ATTRIBUTE_PTR Buffers::attribute_template(ArgumentSource& source, CK_ULONG count, Role valueRole) {
    std::vector<CK_ATTRIBUTE> entries(count);
    for (CK_ATTRIBUTE& entry : entries) {
        entry.type = static_cast<CK_ATTRIBUTE_TYPE>(source.number(Kind::attributeType));
        // The value is null only when the low three bits are all set, one choice byte in eight.
        const bool null = (source.choice() & 0x07) == 0x07;
        entry.pValue = sized(source, Kind::value, null, valueRole, entry.ulValueLen);
    }
    return reinterpret_cast<CK_ATTRIBUTE_PTR>(add_copy(entries.data(), count * sizeof(CK_ATTRIBUTE), valueRole));
}

CK_MECHANISM_PTR Buffers::mechanism(ArgumentSource& source) {
    CK_MECHANISM mechanism{};
    mechanism.mechanism = static_cast<CK_MECHANISM_TYPE>(source.number(Kind::mechanism));
    const bool null = (source.choice() & 0x01) == 0;
    mechanism.pParameter = sized(source, Kind::data, null, Role::input, mechanism.ulParameterLen);
    return reinterpret_cast<CK_MECHANISM_PTR>(add_copy(&mechanism, sizeof mechanism, Role::input));
}

bool Buffers::changed(Role role) const {
    for (const Block& block : blocks_) {
        // An empty block is skipped because its snapshot's data() may be null, which memcmp must
        // not be given.
        if (block.role != role || block.size == 0) continue;
        if (std::memcmp(block.bytes.get(), block.expected.data(), block.size) != 0) return true;
    }
    return false;
}
