// The X.509 certificate that the certificate object carries, and the places
// where its serial number, issuer and subject are cut from it.
#pragma once

#include "cryptoki.h"

constexpr CK_ULONG CERTIFICATE_SIZE = 1144;

// The serialNumber's content bytes, without the INTEGER tag and length.
constexpr CK_ULONG CERTIFICATE_SERIAL_OFFSET = 15;
constexpr CK_ULONG CERTIFICATE_SERIAL_SIZE = 16;
// The complete issuer and subject Names, each with its SEQUENCE header.
constexpr CK_ULONG CERTIFICATE_ISSUER_OFFSET = 46;
constexpr CK_ULONG CERTIFICATE_ISSUER_SIZE = 207;
constexpr CK_ULONG CERTIFICATE_SUBJECT_OFFSET = 285;
constexpr CK_ULONG CERTIFICATE_SUBJECT_SIZE = 265;

static_assert(CERTIFICATE_SERIAL_OFFSET + CERTIFICATE_SERIAL_SIZE <= CERTIFICATE_SIZE);
static_assert(CERTIFICATE_ISSUER_OFFSET + CERTIFICATE_ISSUER_SIZE <= CERTIFICATE_SIZE);
static_assert(CERTIFICATE_SUBJECT_OFFSET + CERTIFICATE_SUBJECT_SIZE <= CERTIFICATE_SIZE);

// certificateValue holds the DER bytes of data/certificate.der, embedded when
// the module is built (tools/make_certificate.py makes the file).
extern const CK_BYTE certificateValue[CERTIFICATE_SIZE];
