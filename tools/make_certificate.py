#!/usr/bin/env python3
"""Builds the token's X.509 certificate and the certificate of its issuer.

The certificate object of the token carries a version 3 certificate of an
invented person, issued by an invented test authority:

  data/certificate.der         the token's certificate, 1144 bytes
  data/issuer-certificate.der  the authority's self-signed certificate

Every name, address and policy in them is fictional; the object identifiers of
the authority sit under the private enterprise number that IANA reserves for
documentation (32473). Both RSA keys come from fixed seeds, so every run
writes the same bytes; the script needs nothing but Python 3.

  make_certificate.py [DIR]          write both files into DIR (default: data/)
  make_certificate.py --check [DIR]  exit 1 unless DIR holds exactly these bytes
"""

import hashlib
import math
import pathlib
import sys

# --- DER and BER encoding --------------------------------------------------


def length_octets(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, content):
    return bytes([tag]) + length_octets(len(content)) + content


def sequence(*parts):
    return tlv(0x30, b"".join(parts))


def set_of(*parts):
    return tlv(0x31, b"".join(parts))


def indefinite_sequence(*parts):
    # BER: indefinite length, closed by an end-of-contents pair.
    return b"\x30\x80" + b"".join(parts) + b"\x00\x00"


def explicit(number, content):
    return tlv(0xA0 | number, content)


def integer(value):
    return tlv(0x02, value.to_bytes(value.bit_length() // 8 + 1, "big"))


def oid(dotted):
    arcs = [int(arc) for arc in dotted.split(".")]
    body = bytearray([40 * arcs[0] + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.append(0x80 | (arc & 0x7F))
            arc >>= 7
        body += bytes(reversed(chunk))
    return tlv(0x06, bytes(body))


NULL = b"\x05\x00"


def text(tag, value, length):
    encoded = value.encode("ascii")
    assert len(encoded) == length, (value, len(encoded), length)
    return tlv(tag, encoded)


def printable(value, length):
    return text(0x13, value, length)


def t61(value, length):
    return text(0x14, value, length)


def ia5(value, length):
    return text(0x16, value, length)


def visible(value, length):
    return text(0x1A, value, length)


def utc_time(value):
    return text(0x17, value, 13)


def bit_string(data, unused_bits=0):
    return tlv(0x03, bytes([unused_bits]) + data)


def octet_string(data):
    return tlv(0x04, data)


# --- Deterministic RSA keys ------------------------------------------------


class SeededStream:
    """SHA-256 in counter mode over a fixed seed: the same bytes on every run."""

    def __init__(self, seed):
        self.seed = seed.encode("ascii")
        self.counter = 0

    def take(self, count):
        out = b""
        while len(out) < count:
            out += hashlib.sha256(self.seed + self.counter.to_bytes(8, "big")).digest()
            self.counter += 1
        return out[:count]


SMALL_PRIMES = [p for p in range(3, 2000) if all(p % d for d in range(2, math.isqrt(p) + 1))]


def is_probable_prime(n):
    for p in SMALL_PRIMES:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for base in SMALL_PRIMES[:40]:
        x = pow(base, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


PUBLIC_EXPONENT = 65537


def seeded_prime(stream, bits):
    # The two top bits set make the product of two such primes exactly
    # 2 * bits long.
    candidate = int.from_bytes(stream.take(bits // 8), "big")
    candidate |= (3 << (bits - 2)) | 1
    while not (is_probable_prime(candidate) and math.gcd(PUBLIC_EXPONENT, candidate - 1) == 1):
        candidate += 2
    return candidate


class RsaKey:
    def __init__(self, seed, bits):
        stream = SeededStream(seed)
        p = seeded_prime(stream, bits // 2)
        q = seeded_prime(stream, bits // 2)
        assert p != q
        self.modulus = p * q
        assert self.modulus.bit_length() == bits
        self.private_exponent = pow(PUBLIC_EXPONENT, -1, (p - 1) * (q - 1))
        self.size = bits // 8

    def public_key_info(self):
        rsa_public_key = sequence(integer(self.modulus), integer(PUBLIC_EXPONENT))
        return sequence(sequence(oid("1.2.840.113549.1.1.1"), NULL), bit_string(rsa_public_key))

    def sign_md5(self, message):
        # PKCS #1 v1.5: 00 01 FF .. FF 00 DigestInfo(md5, digest).
        digest_info = sequence(sequence(oid("1.2.840.113549.2.5"), NULL), octet_string(hashlib.md5(message).digest()))
        padded = b"\x00\x01" + b"\xff" * (self.size - 3 - len(digest_info)) + b"\x00" + digest_info
        signature = pow(int.from_bytes(padded, "big"), self.private_exponent, self.modulus)
        return signature.to_bytes(self.size, "big")


# --- The two certificates --------------------------------------------------

MD5_WITH_RSA = sequence(oid("1.2.840.113549.1.1.4"), NULL)
ORGANIZATION = "2.5.4.10"
ORGANIZATIONAL_UNIT = "2.5.4.11"
COMMON_NAME = "2.5.4.3"
EMAIL_ADDRESS = "1.2.840.113549.1.9.1"
AUTHORITY_ARC = "1.3.6.1.4.1.32473"


def rdn(attribute_type, value):
    return set_of(sequence(oid(attribute_type), value))


def name(*rdns):
    return sequence(*rdns)


AUTHORITY_RDNS = [
    rdn(ORGANIZATION, printable("Quellbrook Ltd", 14)),
    rdn(ORGANIZATIONAL_UNIT, printable("Test Issuing Authority", 22)),
]

ISSUER = name(
    *AUTHORITY_RDNS,
    rdn(ORGANIZATIONAL_UNIT, printable("Fixture certificates only, not for use outside token testing.", 61)),
    rdn(COMMON_NAME, printable("Quellbrook Fixture Certification Authority for Test Tokens - G1", 63)),
)

SUBJECT = name(
    *AUTHORITY_RDNS,
    rdn(ORGANIZATIONAL_UNIT, printable("Certificate holder identity is fictional and unverified (T-1)", 61)),
    rdn(ORGANIZATIONAL_UNIT, printable("Client Authentication", 21)),
    rdn(ORGANIZATIONAL_UNIT, printable("Issued under Fixture Policy 1", 29)),
    rdn(COMMON_NAME, t61("Wren Halloway", 13)),
    rdn(EMAIL_ADDRESS, ia5("wren@halloway.test", 18)),
)


def extension(identifier, value):
    return sequence(oid(identifier), octet_string(value))


def certificate_policies():
    cps_pointer = sequence(oid("1.3.6.1.5.5.7.2.1"), ia5("http://cps.quellbrook.test/1", 28))
    user_notice = sequence(
        oid("1.3.6.1.5.5.7.2.2"),
        sequence(
            sequence(ia5("Quellbrook Ltd", 14), sequence(integer(1))),
            visible("Fixture certificate; it proves nothing and bears no warranty.", 61),
        ),
    )
    policy = indefinite_sequence(oid(AUTHORITY_ARC + ".1.1.1"), indefinite_sequence(cps_pointer, user_notice))
    return indefinite_sequence(policy)


def subject_extensions():
    return explicit(3, sequence(
        extension("2.5.29.19", sequence()),
        extension("2.5.29.32", certificate_policies()),
        # Certificate type: one significant bit, SSL client.
        extension("2.16.840.1.113730.1.1", bit_string(b"\x80", unused_bits=7)),
        extension(AUTHORITY_ARC + ".2.1", ia5(
            "This certificate was issued by the Quellbrook fixture authority for testing PKCS #11 tokens, "
            "and has no other purpose.", 118)),
    ))


def issuer_extensions():
    critical = b"\x01\x01\xff"
    basic_constraints = sequence(oid("2.5.29.19"), critical, octet_string(sequence(b"\x01\x01\xff")))
    return explicit(3, sequence(basic_constraints))


def serial_number(seed):
    serial = bytearray(SeededStream(seed).take(16))
    serial[0] = (serial[0] & 0x7F) | 0x40  # positive, and no leading zero needed
    return int.from_bytes(serial, "big")


def signed(tbs, issuer_key):
    return sequence(tbs, MD5_WITH_RSA, bit_string(issuer_key.sign_md5(tbs)))


def build():
    issuer_key = RsaKey("quorbellane fixture authority key 1", 1024)
    subject_key = RsaKey("quorbellane fixture holder key 1", 512)

    issuer_tbs = sequence(
        explicit(0, integer(2)),
        integer(serial_number("quorbellane fixture authority serial 1")),
        MD5_WITH_RSA,
        ISSUER,
        sequence(utc_time("981101000000Z"), utc_time("081231235959Z")),
        ISSUER,
        issuer_key.public_key_info(),
        issuer_extensions(),
    )
    subject_tbs = sequence(
        explicit(0, integer(2)),
        integer(serial_number("quorbellane fixture holder serial 1")),
        MD5_WITH_RSA,
        ISSUER,
        sequence(utc_time("981119000000Z"), utc_time("990118235959Z")),
        SUBJECT,
        subject_key.public_key_info(),
        subject_extensions(),
    )
    certificate = signed(subject_tbs, issuer_key)
    check_layout(certificate)
    return certificate, signed(issuer_tbs, issuer_key)


def check_layout(certificate):
    """The offsets that the token's attributes are cut at."""
    assert len(certificate) == 1144, len(certificate)
    expected = {
        0: b"\x30\x82\x04\x74",
        4: b"\x30\x82\x03\xdd",
        8: b"\xa0\x03\x02\x01\x02",
        13: b"\x02\x10",
        31: MD5_WITH_RSA,
        46: b"\x30\x81\xcc",
        253: b"\x30\x1e\x17\x0d",
        285: b"\x30\x82\x01\x05",
        550: b"\x30\x5c",
        644: b"\xa3\x82\x01\x5d\x30\x82\x01\x59",
        997: MD5_WITH_RSA,
        1012: b"\x03\x81\x81\x00",
    }
    for offset, head in expected.items():
        assert certificate[offset:offset + len(head)] == head, offset
    assert certificate[15] < 0x80
    assert certificate[46:253] == ISSUER
    assert certificate[285:550] == SUBJECT


def main(argv):
    check = "--check" in argv
    args = [arg for arg in argv if arg != "--check"]
    folder = pathlib.Path(args[0]) if args else pathlib.Path(__file__).resolve().parent.parent / "data"
    certificate, issuer_certificate = build()
    outputs = {"certificate.der": certificate, "issuer-certificate.der": issuer_certificate}
    if check:
        stale = [file for file, data in outputs.items()
                 if not (folder / file).is_file() or (folder / file).read_bytes() != data]
        for file in stale:
            print(f"{folder / file} differs from what {pathlib.Path(__file__).name} builds", file=sys.stderr)
        return 1 if stale else 0
    folder.mkdir(parents=True, exist_ok=True)
    for file, data in outputs.items():
        (folder / file).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
