/*
 * Makes the runners that call OpenSSL or the C library directly, and serves the OpenSSL ones to
 * another process line by line. A runner takes a number of calls and returns the seconds they
 * took, or a failure; for a workload of a kind it does not fit, the maker returns an empty Runner.
 * The loops share the input and output buffers behind bench_data and bench_output.
 */
#include "library_workloads.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Runs while a runner is being made, outside the timed span. Any mechanism other than MD5 gets
// SHA-1.
EVP_MD* fetched_digest(Mechanism mechanism) {
    // Fetched once: an implicit fetch at every init would be measured too.
    static EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return mechanism == Mechanism::md5 ? md5 : sha1;
}

// Reads the clock only before and after the loop, so its cost is spread over `count` calls. The
// first call that returns false ends the loop, and the time is dropped.
template <typename Body>
RunResult timed(uint64_t count, Body body) {
    bool ok = true;
    const double start = now_seconds();
    for (uint64_t i = 0; i < count && ok; ++i) ok = body(i);
    const double elapsed = now_seconds() - start;
    if (!ok) return failed("OpenSSL call failed");
    return {elapsed, {}};
}

// Frees the context on every way out of a runner, failures included. The runners create it before
// they start the clock.
struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

}  // namespace

Runner openssl_runner(const Workload& workload) {
    const size_t size = workload.size;
    switch (workload.kind) {
        case Kind::digestStream:
            // One message spans the whole run: 1000 calls with a size of 64 hash 64000 bytes
            // between a single init and a single final. Both of those are inside the timed span,
            // so their share per call shrinks as `count` grows.
            return [md = fetched_digest(workload.mechanism), size](uint64_t count) {
                DigestContext ctx;
                unsigned char digest[EVP_MAX_MD_SIZE];
                const double start = now_seconds();
                bool ok = EVP_DigestInit_ex(ctx.context, md, nullptr) == 1;
                for (uint64_t i = 0; i < count && ok; ++i) ok = EVP_DigestUpdate(ctx.context, bench_data(), size) == 1;
                ok = ok && EVP_DigestFinal_ex(ctx.context, digest, nullptr) == 1;
                const double elapsed = now_seconds() - start;
                return ok ? RunResult{elapsed, {}} : failed("OpenSSL digest failed");
            };
        case Kind::digestOnce:
            return [md = fetched_digest(workload.mechanism), size](uint64_t count) {
                DigestContext ctx;
                unsigned char digest[EVP_MAX_MD_SIZE];
                // Here each call is a complete digest, and init starts the same context afresh, so
                // no allocation of a context is measured.
                return timed(count, [&](uint64_t) {
                    return EVP_DigestInit_ex(ctx.context, md, nullptr) == 1 &&
                           EVP_DigestUpdate(ctx.context, bench_data(), size) == 1 &&
                           EVP_DigestFinal_ex(ctx.context, digest, nullptr) == 1;
                });
            };
        default: return {};
    }
}

Runner rand_bytes_runner(const Workload& workload) {
    if (workload.kind != Kind::random) return {};
    return [size = workload.size](uint64_t count) {
        unsigned char* out = bench_output();
        // RAND_bytes takes its length as an int, so the workload's size must fit in one.
        return timed(count, [&](uint64_t) { return RAND_bytes(out, static_cast<int>(size)) == 1; });
    };
}

Runner memcpy_runner(const Workload& workload) {
    if (workload.kind != Kind::random) return {};
    return [size = workload.size](uint64_t count) {
        unsigned char* target = bench_output();
        return timed(count, [&](uint64_t) {
            std::memcpy(target, bench_data(), size);
            // Keeps the stores: the compiler must assume the bytes are read.
            asm volatile("" : : "r"(target) : "memory");
            return true;
        });
    };
}

Runner getenv_runner(const Workload& workload) {
    if (workload.kind != Kind::debugLookup) return {};
    return [](uint64_t count) {
        return timed(count, [](uint64_t) {
            const char* value = std::getenv("DEBUG");
            // Counts the pointer as used, so that the compiler cannot drop the lookup.
            asm volatile("" : : "r"(value) : "memory");
            return value == nullptr;
        });
    };
}

int serve_openssl() {
    std::map<std::string, Runner> runners;
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char id[128];
        unsigned long long count = 0;
        // Stays in force for a malformed line, an unknown id or a workload that OpenSSL has no
        // runner for. Each pass of the loop prints one line, which ask_child relies on to pair
        // answers with requests.
        RunResult result = failed("bad request");
        if (std::sscanf(line, "%127s %llu", id, &count) == 2) {
            // Runners are kept by id, the empty ones of unknown ids too, so a repeated request
            // goes straight to its run.
            if (!runners.count(id)) {
                const Workload* workload = find_workload(id);
                runners[id] = workload ? openssl_runner(*workload) : Runner{};
            }
            if (runners[id]) result = runners[id](count);
        }
        if (result.ok())
            std::printf("%.9f\n", result.seconds);
        else
            std::printf("error %s\n", result.error.c_str());
        // Output to a pipe is buffered in full; unflushed, the answer would stay here while the
        // other side waits for it.
        std::fflush(stdout);
    }
    return 0;
}
