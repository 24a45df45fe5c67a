// The contenders that are no PKCS #11 module: OpenSSL's EVP digests (the
// limit of the digests), OpenSSL's RAND_bytes (what an application might use
// for random bytes instead: a cryptographic generator, a different job),
// memcpy (the limit of random bytes: copying bytes made beforehand) and the
// C library's getenv (the limit of the DEBUG lookup).
#pragma once

#include "workloads.h"

// openssl_runner gives the EVP runner of a digest workload, or an empty one.
Runner openssl_runner(const Workload& workload);

// rand_bytes_runner gives the RAND_bytes runner of a random workload.
Runner rand_bytes_runner(const Workload& workload);

// memcpy_runner copies the workload's bytes from the bench data, for the
// random workloads.
Runner memcpy_runner(const Workload& workload);

// getenv_runner looks DEBUG up with getenv, for the lookup workloads (which
// fail if DEBUG is set).
Runner getenv_runner(const Workload& workload);

// serve_openssl answers "WORKLOAD-ID COUNT" lines on standard input with the
// seconds of an OpenSSL run ("error TEXT" when it fails), until end of
// input. It runs in a helper process whose OPENSSL_ia32cap masks CPU
// features, which OpenSSL reads once when it loads.
int serve_openssl();
