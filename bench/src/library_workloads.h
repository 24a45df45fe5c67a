// The limits: the digest and random workloads straight through OpenSSL's EVP
// interface, and the C library's memset writing the same number of bytes.
#pragma once

#include "workloads.h"

// openssl_runner gives the EVP runner of a digest or random workload, or an
// empty one.
Runner openssl_runner(const Workload& workload);

// memset_runner gives the runner that fills the workload's bytes with
// memset, for throughput and random workloads, or an empty one.
Runner memset_runner(const Workload& workload);

// serve_openssl answers "WORKLOAD-ID COUNT" lines on standard input with the
// seconds of an OpenSSL run ("error TEXT" when it fails), until end of
// input. It runs in a helper process whose OPENSSL_ia32cap masks CPU
// features, which OpenSSL reads once when it loads.
int serve_openssl();
