/*
 * Builds the fixed list of workloads and the two buffers they share. The catalogue, the input data
 * and the output buffer are each a function-local static, made on the first call and kept until
 * the program ends. Code that measures should therefore have called these functions beforehand.
 * Ids are put together from the same values as the entries, and find_workload leads from an id
 * back to its entry.
 */
#include "workloads.h"

#include <cstdint>

namespace {

// Shifts drop any remainder, so the text is exact only for whole units: 65536 gives "64 KiB", but
// 1536 would give "1 KiB".
std::string size_text(size_t size) {
    if (size >= (1u << 20)) return std::to_string(size >> 20) + " MiB";
    if (size >= 1024) return std::to_string(size >> 10) + " KiB";
    return std::to_string(size) + " B";
}

// The order of the push_back calls is the order of the table. Ids must stay unique, since
// find_workload returns the first match.
std::vector<Workload> make_catalogue() {
    std::vector<Workload> list;
    constexpr size_t chunks[] = {64, 1024, 64 * 1024, 1024 * 1024};
    for (Mechanism mechanism : {Mechanism::md5, Mechanism::sha1}) {
        const std::string name = mechanism_name(mechanism);
        for (size_t chunk : chunks) {
            // For SHA-1 and 65536 this gives the id "sha1-stream-65536" and the title "SHA-1, 64
            // KiB chunks".
            list.push_back({Kind::digestStream, mechanism, chunk, Unit::throughput,
                            std::string(mechanism == Mechanism::md5 ? "md5" : "sha1") + "-stream-" +
                                std::to_string(chunk),
                            name + ", " + size_text(chunk) + " chunks"});
        }
    }
    for (Mechanism mechanism : {Mechanism::md5, Mechanism::sha1}) {
        list.push_back({Kind::digestOnce, mechanism, 3, Unit::latency,
                        std::string(mechanism == Mechanism::md5 ? "md5" : "sha1") + "-once-3",
                        std::string("C_DigestInit + C_Digest, ") + mechanism_name(mechanism) + ", 3 B"});
    }
    for (size_t size : {size_t{16}, size_t{1024}, size_t{64 * 1024}, size_t{1024 * 1024}})
        list.push_back({Kind::random, Mechanism::none, size, Unit::throughput, "random-" + std::to_string(size),
                        "C_GenerateRandom, " + size_text(size)});
    struct Call {
        Kind kind;
        const char* id;
        const char* title;
    };
    constexpr Call calls[] = {
        {Kind::getInfo, "get-info", "C_GetInfo"},
        {Kind::getSessionInfo, "get-session-info", "C_GetSessionInfo"},
        {Kind::getTokenInfo, "get-token-info", "C_GetTokenInfo"},
        {Kind::getAttributeValue, "get-attribute", "C_GetAttributeValue, one attribute"},
        {Kind::getObjectSize, "get-object-size", "C_GetObjectSize"},
        {Kind::searchCycle, "search-cycle", "Search: init (empty template), find 10, final"},
        {Kind::getOperationState, "get-operation-state", "C_GetOperationState"},
        {Kind::setOperationState, "set-operation-state", "C_SetOperationState"},
        {Kind::loadTime, "load-time", "Load to first call: dlopen, C_GetFunctionList, C_Initialize"},
    };
    for (const Call& call : calls) list.push_back({call.kind, Mechanism::none, 0, Unit::latency, call.id, call.title});
    // The count goes into the id, the title and the last field, environmentSize, which the other
    // entries leave at 0.
    for (size_t variables : LookupEnvironmentSizes)
        list.push_back({Kind::debugLookup, Mechanism::none, 0, Unit::latency, "lookup-" + std::to_string(variables),
                        "DEBUG lookup, " + std::to_string(variables) + " variables", variables});
    return list;
}

}  // namespace

const std::vector<Workload>& workload_catalogue() {
    static const std::vector<Workload> catalogue = make_catalogue();
    return catalogue;
}

// The pointer leads into the static catalogue, so it stays valid and the caller must not delete
// it. An unknown id gives nullptr.
const Workload* find_workload(const std::string& id) {
    for (const Workload& workload : workload_catalogue())
        if (workload.id == id) return &workload;
    return nullptr;
}

const char* mechanism_name(Mechanism mechanism) {
    switch (mechanism) {
        case Mechanism::md5: return "MD5";
        case Mechanism::sha1: return "SHA-1";
        case Mechanism::none: break;
    }
    return "";
}

const unsigned char* bench_data() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> bytes(BenchDataSize);
        // The start value of a xorshift generator. It is fixed, so every process gets the same
        // bytes, and it must not be zero, because the shifts and XORs would then yield zeros for
        // ever.
        uint64_t x = 0x9E3779B97F4A7C15u;
        for (unsigned char& byte : bytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Takes bits 32 to 39 of the state.
            byte = static_cast<unsigned char>(x >> 32);
        }
        return bytes;
    }();
    return data.data();
}

unsigned char* bench_output() {
    // Filling with zeros writes to the whole buffer here, so its memory is already in place when a
    // workload writes to it.
    static std::vector<unsigned char> output(BenchDataSize, 0);
    return output.data();
}
