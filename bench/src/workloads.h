// The workloads that every contender runs, and the contenders themselves.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "measure.h"

enum class Kind {
    digestStream,       // C_DigestInit, C_DigestUpdate of `size`-byte chunks, C_DigestFinal
    digestOnce,         // C_DigestInit and C_Digest of `size` bytes
    random,             // C_GenerateRandom of `size` bytes
    getInfo,
    getSessionInfo,
    getTokenInfo,
    getAttributeValue,  // one attribute of the certificate: its label
    getObjectSize,      // of the certificate
    searchCycle,        // C_FindObjectsInit with an empty template, C_FindObjects of up to 10, final
    getOperationState,  // of a SHA-1 digest in progress
    setOperationState,  // the same state, restored
    loadTime,           // dlopen, C_GetFunctionList, C_Initialize in a fresh process
    debugLookup,        // C_GetInfo, or getenv("DEBUG") alone, in an environment of `environmentSize`
};

enum class Mechanism { none, md5, sha1 };

// Throughput workloads report MiB/s, the others seconds per call.
enum class Unit { throughput, latency };

struct Workload {
    Kind kind;
    Mechanism mechanism;
    size_t size;
    Unit unit;
    std::string id;     // stable name, used by helper processes and the plot
    std::string title;  // for the table
    size_t environmentSize = 0;  // variables in the environment of the run; 0: the bench's fixed size
};

// The environment sizes at which the DEBUG lookup is measured.
constexpr size_t LookupEnvironmentSizes[] = {10, 50, 200};

// workload_catalogue lists every workload in table order.
const std::vector<Workload>& workload_catalogue();
const Workload* find_workload(const std::string& id);

const char* mechanism_name(Mechanism mechanism);

// The unit of one run for workloads that repeat inside a run; load time is
// one fresh process per run.
inline bool repeats_in_run(const Workload& workload) { return workload.kind != Kind::loadTime; }

// Callgrind counts the instructions of the call workloads, of 64-byte digest
// updates and of 16-byte random requests (per call).
inline bool counts_instructions(const Workload& workload) {
    if (workload.kind == Kind::digestStream) return workload.size == 64;
    if (workload.kind == Kind::random) return workload.size == 16;
    return workload.unit == Unit::latency && workload.kind != Kind::loadTime;
}

// uses_sha_extensions tells whether a workload's code takes the SHA
// extensions where the CPU has them.
inline bool uses_sha_extensions(const Workload& workload) { return workload.mechanism == Mechanism::sha1; }

// A contender gives a Runner for each workload it takes part in, and an
// empty one for the others.
struct Contender {
    std::string name;
    std::function<Runner(const Workload&)> runnerFor;
    bool inProcess;  // runs in this process, so callgrind can count it
};

// Contender names as the tables show them.
inline const std::string Ours = "Quorbellane";
// The module built without the SHA extensions (its AVX2 compressor where the
// CPU has AVX2), with SSE2 at best, and with plain C alone.
inline const std::string OursVector = "Quorbellane without SHA extensions";
inline const std::string OursSse2 = "Quorbellane, SSE2 SHA-1";
inline const std::string OursPortable = "Quorbellane, plain C SHA-1";
// The module as another commit builds it, to compare with in the same run.
inline const std::string Baseline = "Quorbellane, baseline";
inline const std::string SoftHsm = "SoftHSMv2";
// p11-kit's trust module: an in-memory module whose calls look nothing up.
inline const std::string P11KitTrust = "p11-kit trust";
inline const std::string OpenSsl = "OpenSSL EVP";
inline const std::string OpenSslPortable = "OpenSSL EVP, no SHA-NI";
// What an application might call for random bytes instead: a cryptographic
// generator, a different job from the token's reproducible one.
inline const std::string RandBytes = "OpenSSL RAND_bytes";
// The limit of random bytes: copying bytes made beforehand.
inline const std::string Memcpy = "memcpy";
inline const std::string Getenv = "getenv(\"DEBUG\")";

// bench_data is a fixed pseudo-random buffer of BenchDataSize bytes, and
// bench_output one to write up to BenchDataSize bytes into. Both are made
// before any measurement, so that no run allocates or maps memory.
constexpr size_t BenchDataSize = (1u << 20) + 64;
const unsigned char* bench_data();
unsigned char* bench_output();
