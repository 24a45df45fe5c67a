// The workloads as PKCS #11 calls through a module's function list.
#pragma once

#include <string>

#include "p11_peer.h"
#include "workloads.h"

// p11_runner gives the runner of `workload` on `peer`. Load time runs the
// `loadTimeProgram` probe on the peer's library in a fresh process.
Runner p11_runner(P11Peer& peer, const Workload& workload, const std::string& loadTimeProgram);

// check_digests digests the bench data in uneven pieces with both mechanisms
// and compares the results with OpenSSL's; "" when they agree.
std::string check_digests(P11Peer& peer);

// check_random seeds the generator and compares a sequence drawn in pieces
// of several lengths with the one-step-per-byte definition of the token's
// generator; "" when they agree.
std::string check_random(P11Peer& peer);
