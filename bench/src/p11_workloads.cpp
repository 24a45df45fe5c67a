/*
 * Turns a workload description into a runner that makes the matching PKCS #11 calls on an opened
 * peer, and checks a module's digests and random bytes against independently computed values.
 * p11_runner picks the builder by workload kind; no module call happens until the runner is
 * invoked with a count. Most runners share timed, which stops at the first failing call, while the
 * digest stream keeps its own clock and load time comes from a child process. Runners that call
 * the module use the peer's one session, so each must finish the operation it starts before
 * another begins.
 */
#include "p11_workloads.h"

#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "child_process.h"

namespace {

CK_MECHANISM_TYPE mechanism_type(Mechanism mechanism) {
    return mechanism == Mechanism::md5 ? CKM_MD5 : CKM_SHA_1;
}

// Times `count` rounds of `body`, which returns CKR_OK to go on.
template <typename Body>
RunResult timed(uint64_t count, Body body) {
    // Returns the total seconds for all rounds, not seconds per round. After a failure the elapsed
    // time is dropped, because fewer rounds than count were run.
    CK_RV rv = CKR_OK;
    const double start = now_seconds();
    for (uint64_t i = 0; i < count && rv == CKR_OK; ++i) rv = body();
    const double elapsed = now_seconds() - start;
    if (rv != CKR_OK) return failed(rv_text(rv));
    return {elapsed, {}};
}

Runner digest_stream(P11Peer& peer, const Workload& workload) {
    // The peer is captured by reference and must outlive the runner; the mechanism and chunk size
    // are copied out of the workload.
    return [&peer, type = mechanism_type(workload.mechanism), chunk = workload.size](uint64_t count) {
        CK_FUNCTION_LIST_PTR p11 = peer.p11;
        CK_MECHANISM mechanism{type, nullptr, 0};
        // Cryptoki declares input buffers as non-const pointers, although the data is only read.
        auto data = const_cast<CK_BYTE_PTR>(bench_data());
        CK_BYTE digest[64];
        CK_ULONG length = sizeof digest;
        // One unit is one C_DigestUpdate over the same chunk. Init and final are timed too, so
        // their share per unit shrinks as count grows.
        const double start = now_seconds();
        CK_RV rv = p11->C_DigestInit(peer.session, &mechanism);
        for (uint64_t i = 0; i < count && rv == CKR_OK; ++i) rv = p11->C_DigestUpdate(peer.session, data, chunk);
        if (rv == CKR_OK) rv = p11->C_DigestFinal(peer.session, digest, &length);
        const double elapsed = now_seconds() - start;
        if (rv != CKR_OK) return failed(rv_text(rv));
        return RunResult{elapsed, {}};
    };
}

Runner digest_once(P11Peer& peer, const Workload& workload) {
    return [&peer, type = mechanism_type(workload.mechanism), size = workload.size](uint64_t count) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        auto data = const_cast<CK_BYTE_PTR>(bench_data());
        CK_BYTE digest[64];
        return timed(count, [&] {
            // C_Digest overwrites length with the digest size, so it is reset each round.
            // Otherwise the second SHA-1 round would offer a capacity of 20 instead of 64.
            CK_ULONG length = sizeof digest;
            CK_RV rv = peer.p11->C_DigestInit(peer.session, &mechanism);
            // C_Digest also ends the operation, which lets the next round call C_DigestInit again.
            return rv == CKR_OK ? peer.p11->C_Digest(peer.session, data, size, digest, &length) : rv;
        });
    };
}

Runner random_bytes(P11Peer& peer, const Workload& workload) {
    return [&peer, size = workload.size](uint64_t count) {
        CK_BYTE_PTR out = bench_output();
        return timed(count, [&] { return peer.p11->C_GenerateRandom(peer.session, out, size); });
    };
}

// A SHA-1 digest in progress and its saved state, for the state workloads.
struct SavedDigest {
    CK_BYTE state[1024];
    // Holds the buffer's capacity going into C_GetOperationState and the size of the saved state
    // afterwards.
    CK_ULONG length = sizeof state;
    CK_RV rv = CKR_OK;
};

// On success the digest is deliberately left active in the session, since its state can only be
// read while it is in progress. The caller must pair this with end_saved_digest. The first failing
// call is kept in rv and skips the rest.
void start_saved_digest(P11Peer& peer, SavedDigest& saved) {
    CK_MECHANISM mechanism{CKM_SHA_1, nullptr, 0};
    CK_BYTE abc[] = {'a', 'b', 'c'};
    saved.rv = peer.p11->C_DigestInit(peer.session, &mechanism);
    if (saved.rv == CKR_OK) saved.rv = peer.p11->C_DigestUpdate(peer.session, abc, sizeof abc);
    if (saved.rv == CKR_OK) saved.rv = peer.p11->C_GetOperationState(peer.session, saved.state, &saved.length);
}

// Finishes the active digest so that the session can start another one. The result is ignored, as
// this also runs after a failed start, when there may be nothing to finish.
void end_saved_digest(P11Peer& peer) {
    CK_BYTE digest[64];
    CK_ULONG length = sizeof digest;
    (void)peer.p11->C_DigestFinal(peer.session, digest, &length);
}

Runner operation_state(P11Peer& peer, bool restore) {
    return [&peer, restore](uint64_t count) {
        SavedDigest saved;
        start_saved_digest(peer, saved);
        if (saved.rv != CKR_OK) {
            end_saved_digest(peer);
            return failed(rv_text(saved.rv));
        }
        CK_BYTE buffer[sizeof saved.state];
        RunResult result = restore ? timed(count, [&] {
            // The two zeros are the encryption and authentication key handles, which a plain
            // digest does not need. Each round replaces the active digest with the same saved
            // state.
            return peer.p11->C_SetOperationState(peer.session, saved.state, saved.length, 0, 0);
        })
                                   : timed(count, [&] {
                                         // The call shrinks length to the state's real size, so
                                         // each round offers the full buffer again.
                                         CK_ULONG length = sizeof buffer;
                                         return peer.p11->C_GetOperationState(peer.session, buffer, &length);
                                     });
        end_saved_digest(peer);
        return result;
    };
}

Runner object_call(P11Peer& peer, Kind kind) {
    return [&peer, kind](uint64_t count) {
        CK_FUNCTION_LIST_PTR p11 = peer.p11;
        const CK_SESSION_HANDLE session = peer.session;
        const CK_OBJECT_HANDLE certificate = peer.certificate;
        // These two kinds need the handle that open_peer looked up; a search works without it.
        if (certificate == 0 && (kind == Kind::getAttributeValue || kind == Kind::getObjectSize))
            return failed("no certificate");
        CK_BYTE label[256];
        // Passed with an attribute count of 0, so its contents are not used and the search matches
        // every object the session can see.
        CK_ATTRIBUTE emptyTemplate{CKA_CLASS, nullptr, 0};
        CK_OBJECT_HANDLE found[10];
        switch (kind) {
            case Kind::getAttributeValue:
                return timed(count, [&] {
                    // Rebuilt each round because the call replaces the buffer size in the
                    // attribute with the label's length.
                    CK_ATTRIBUTE attribute{CKA_LABEL, label, sizeof label};
                    return p11->C_GetAttributeValue(session, certificate, &attribute, 1);
                });
            case Kind::getObjectSize:
                return timed(count, [&] {
                    CK_ULONG size = 0;
                    return p11->C_GetObjectSize(session, certificate, &size);
                });
            default:
                return timed(count, [&] {
                    CK_ULONG foundCount = 0;
                    CK_RV rv = p11->C_FindObjectsInit(session, &emptyTemplate, 0);
                    // Fetches at most ten handles, so the time does not cover listing a larger
                    // token completely.
                    if (rv == CKR_OK) rv = p11->C_FindObjects(session, found, 10, &foundCount);
                    // Closing the search is part of the unit, and without it the next round's
                    // C_FindObjectsInit would fail.
                    return rv == CKR_OK ? p11->C_FindObjectsFinal(session) : rv;
                });
        }
    };
}

Runner load_time(P11Peer& peer, const std::string& program) {
    // The count is ignored: each run starts the program once with the module's path and returns
    // the seconds it prints.
    return [path = peer.path, program](uint64_t) {
        std::string output;
        const int status = run_command({program, path}, output);
        // Output beginning with "error" counts as a failure even when the exit status is 0. Only
        // its first line goes into the message.
        if (status != 0 || output.rfind("error", 0) == 0)
            return failed(output.empty() ? "load-time probe failed" : output.substr(0, output.find('\n')));
        return RunResult{std::stod(output), {}};
    };
}

}  // namespace

Runner p11_runner(P11Peer& peer, const Workload& workload, const std::string& loadTimeProgram) {
    switch (workload.kind) {
        case Kind::digestStream: return digest_stream(peer, workload);
        case Kind::digestOnce: return digest_once(peer, workload);
        case Kind::random: return random_bytes(peer, workload);
        case Kind::getInfo:
        // Times the same C_GetInfo call as getInfo.
        case Kind::debugLookup:
            return [&peer](uint64_t count) {
                CK_INFO info;
                return timed(count, [&] { return peer.p11->C_GetInfo(&info); });
            };
        case Kind::getSessionInfo:
            return [&peer](uint64_t count) {
                CK_SESSION_INFO info;
                return timed(count, [&] { return peer.p11->C_GetSessionInfo(peer.session, &info); });
            };
        case Kind::getTokenInfo:
            return [&peer](uint64_t count) {
                CK_TOKEN_INFO info;
                return timed(count, [&] { return peer.p11->C_GetTokenInfo(peer.slot, &info); });
            };
        case Kind::getAttributeValue:
        case Kind::getObjectSize:
        case Kind::searchCycle: return object_call(peer, workload.kind);
        case Kind::getOperationState: return operation_state(peer, false);
        case Kind::setOperationState: return operation_state(peer, true);
        case Kind::loadTime: return load_time(peer, loadTimeProgram);
    }
    // Reached only for a kind that no case handles; the empty runner cannot be called.
    return {};
}

std::string check_digests(P11Peer& peer) {
    // The pieces add up to exactly 1 MiB, which bench_data must provide: 1135 bytes in the small
    // ones, 65536, and the rest. They cross the 64-byte block in different ways: 1 and 63 complete
    // one block, 64 is a whole one, and 1000 leaves 40 bytes pending for the next call.
    const size_t pieces[] = {1, 63, 64, 1000, 65536, 7, (1u << 20) - 65536 - 1135};
    for (Mechanism mechanism : {Mechanism::md5, Mechanism::sha1}) {
        CK_MECHANISM type{mechanism_type(mechanism), nullptr, 0};
        auto data = const_cast<CK_BYTE_PTR>(bench_data());
        CK_RV rv = peer.p11->C_DigestInit(peer.session, &type);
        size_t offset = 0;
        for (size_t piece : pieces) {
            if (rv == CKR_OK) rv = peer.p11->C_DigestUpdate(peer.session, data + offset, piece);
            // Advances even after a failure, which does no harm because rv is tested before offset
            // is used as the total length.
            offset += piece;
        }
        CK_BYTE digest[64];
        CK_ULONG length = sizeof digest;
        if (rv == CKR_OK) rv = peer.p11->C_DigestFinal(peer.session, digest, &length);
        if (rv != CKR_OK) return std::string(mechanism_name(mechanism)) + ": " + rv_text(rv);
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int expectedLength = 0;
        // Hashes the same bytes in one call, so a module that mishandles the split into pieces
        // gives a different digest.
        EVP_Digest(data, offset, expected, &expectedLength, mechanism == Mechanism::md5 ? EVP_md5() : EVP_sha1(),
                   nullptr);
        // Lengths are compared first, so memcmp stays within both digests.
        if (length != expectedLength || std::memcmp(digest, expected, length) != 0)
            return std::string(mechanism_name(mechanism)) + " digest differs from OpenSSL's";
    }
    return "";
}

// Reseeds the module's generator and recomputes its output byte by byte. The module is left with
// this seed and an advanced state.
std::string check_random(P11Peer& peer) {
    CK_BYTE seed[] = {'b', 'e', 'n', 'c', 'h'};
    if (CK_RV rv = peer.p11->C_SeedRandom(peer.session, seed, sizeof seed); rv != CKR_OK)
        return "C_SeedRandom: " + rv_text(rv);
    unsigned char hash[EVP_MAX_MD_SIZE];
    EVP_Digest(seed, sizeof seed, hash, nullptr, EVP_sha1(), nullptr);
    // The starting state is the first four bytes of the seed's SHA-1, most significant byte first.
    uint32_t state = static_cast<uint32_t>(hash[0]) << 24 | static_cast<uint32_t>(hash[1]) << 16 |
                     static_cast<uint32_t>(hash[2]) << 8 | hash[3];
    // Pieces that are not multiples of any lane count, then long ones.
    const size_t pieces[] = {1, 3, 5, 7, 13, 31, 64, 100, 257, 4099, 65537, 1u << 20, 3};
    // state carries over from piece to piece, so the module must deliver one continuous stream
    // however the requests are cut. The last 3 bytes show whether it still holds the right state
    // after the long request.
    for (size_t piece : pieces) {
        std::vector<CK_BYTE> got(piece);
        if (CK_RV rv = peer.p11->C_GenerateRandom(peer.session, got.data(), piece); rv != CKR_OK)
            return "C_GenerateRandom: " + rv_text(rv);
        for (size_t i = 0; i < piece; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, as the sequence requires. Each step yields
            // one byte, bits 16 to 23 of the new state: from state 0 the next state is 2531011 and
            // the byte is 38.
            state = state * 214013u + 2531011u;
            if (got[i] != static_cast<CK_BYTE>(state >> 16))
                return "C_GenerateRandom differs from the generator's definition";
        }
    }
    return "";
}
