#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a short, valid walk through the token in the target's input
encoding (see fuzz_input.h and each target's header comment), so that the
fuzzers start from the paths applications take and mutate from there.
    make_seeds.py [CORPUS_DIR]
"""
import hashlib
import os
import struct
import sys

PIN = os.environ.get("QUORBELLANE_USER_PIN", "lanterns").encode()

CKM_MD5, CKM_SHA_1, CKM_RSA_PKCS = 0x210, 0x220, 0x1
CKA_CLASS, CKA_LABEL, CKA_VALUE, CKA_ID, CKA_PRIME_1 = 0x0, 0x3, 0x11, 0x102, 0x124


def word(value):
    if value < 0xF0:
        return bytes([value])
    if value < 1 << 16:
        return bytes([0xF0]) + struct.pack("<H", value)
    if value < 1 << 32:
        return bytes([0xF8]) + struct.pack("<I", value)
    return bytes([0xFC]) + struct.pack("<Q", value)


def handle(value):
    return bytes([value]) if value < 8 else bytes([0xF0]) + word(value)


def data(content):
    return word(len(content)) + content


# The call-sequence target: the function's index in the function list, a
# mask of null pointers, then the arguments in the order the target reads them.
INDEX = {name: i for i, name in enumerate("""
C_Initialize C_Finalize C_GetInfo C_GetFunctionList C_GetSlotList C_GetSlotInfo C_GetTokenInfo
C_GetMechanismList C_GetMechanismInfo C_InitToken C_InitPIN C_SetPIN C_OpenSession C_CloseSession
C_CloseAllSessions C_GetSessionInfo C_GetOperationState C_SetOperationState C_Login C_Logout
C_CreateObject C_CopyObject C_DestroyObject C_GetObjectSize C_GetAttributeValue C_SetAttributeValue
C_FindObjectsInit C_FindObjects C_FindObjectsFinal C_EncryptInit C_Encrypt C_EncryptUpdate
C_EncryptFinal C_DecryptInit C_Decrypt C_DecryptUpdate C_DecryptFinal C_DigestInit C_Digest
C_DigestUpdate C_DigestKey C_DigestFinal C_SignInit C_Sign C_SignUpdate C_SignFinal C_SignRecoverInit
C_SignRecover C_VerifyInit C_Verify C_VerifyUpdate C_VerifyFinal C_VerifyRecoverInit C_VerifyRecover
C_DigestEncryptUpdate C_DecryptDigestUpdate C_SignEncryptUpdate C_DecryptVerifyUpdate C_GenerateKey
C_GenerateKeyPair C_WrapKey C_UnwrapKey C_DeriveKey C_SeedRandom C_GenerateRandom C_GetFunctionStatus
C_CancelFunction C_WaitForSlotEvent""".split())}
assert len(INDEX) == 68


def call(name, *arguments, nulls=0):
    return bytes([INDEX[name], nulls]) + b"".join(arguments)


def attributes(entries, values=True):
    """A template: (type, content) pairs; content None is a null value."""
    out = bytes([len(entries)])
    for kind, content in entries:
        out += word(kind)
        if content is None:
            out += bytes([0x07]) + word(0)
        elif values:
            out += bytes([0x00]) + data(content)
        else:
            out += bytes([0x00]) + word(len(content))
    return out


def mechanism(kind):
    return word(kind) + bytes([0x00]) + word(0)


OPEN = call("C_Initialize", nulls=1) + call("C_OpenSession", handle(0), word(0x04), b"\0" * 8)
LOGIN = call("C_Login", handle(0), word(1), data(PIN))
DIGEST_ABC = call("C_DigestInit", handle(0), mechanism(CKM_MD5)) + call("C_DigestUpdate", handle(0), data(b"abc"))

CALL_SEQUENCES = {
    "library": call("C_Initialize", nulls=1) + call("C_GetInfo") + call("C_GetFunctionList")
    + call("C_GetSlotList", b"\x01", word(4)) + call("C_GetSlotInfo", handle(0)) + call("C_GetTokenInfo", handle(0))
    + call("C_GetMechanismList", handle(0), word(4)) + call("C_GetMechanismInfo", handle(0), word(CKM_SHA_1))
    + call("C_WaitForSlotEvent", word(1), b"\0" * 8) + call("C_Finalize", nulls=1),
    "initialize_arguments": call("C_Initialize", bytes([0x0F]), word(0)) + call("C_Initialize", bytes([0x01]), word(2))
    + call("C_Initialize", bytes([0x10]), word(0), b"\0" * 8) + call("C_Initialize", bytes([0x03]), word(1))
    + call("C_Finalize", b"\0" * 8) + call("C_Finalize", nulls=1) + call("C_Initialize", nulls=1),
    "session": OPEN + LOGIN + call("C_GetSessionInfo", handle(0)) + call("C_GetTokenInfo", handle(0))
    + call("C_Logout", handle(0)) + call("C_CloseSession", handle(0)) + call("C_CloseAllSessions", handle(0))
    + call("C_Finalize", nulls=1) + call("C_Initialize", nulls=1) + call("C_OpenSession", handle(0), word(0x06), b"\0" * 8),
    "wrong_pins": OPEN + call("C_Login", handle(0), word(1), data(PIN[:-1] + b"x")) * 3 + LOGIN
    + call("C_Login", handle(0), word(0), data(PIN)) + call("C_InitPIN", handle(0), data(PIN))
    + call("C_SetPIN", handle(0), data(PIN), data(PIN)),
    "digest_state": OPEN + LOGIN + DIGEST_ABC + call("C_GetOperationState", handle(0), word(120))
    + call("C_FindObjectsInit", handle(0), attributes([])) + call("C_FindObjects", handle(0), word(1))
    + call("C_GetOperationState", handle(0), word(120)) + call("C_DigestFinal", handle(0), word(16))
    + call("C_SetOperationState", handle(0), b"\x01\x00\x00", b"\x00", b"\x00")
    + call("C_FindObjects", handle(0), word(4)) + call("C_Digest", handle(0), data(b"def"), word(20)),
    "objects": OPEN + LOGIN + call("C_GetObjectSize", handle(0), handle(3))
    + call("C_GetAttributeValue", handle(0), handle(3), attributes([(CKA_VALUE, b"\0" * 1200), (CKA_LABEL, b"\0" * 21)], False))
    + call("C_GetAttributeValue", handle(0), handle(1), attributes([(CKA_PRIME_1, None), (CKA_ID, b"\0" * 9)], False))
    + call("C_FindObjectsInit", handle(0), attributes([(CKA_CLASS, struct.pack("<Q", 1))]))
    + call("C_FindObjects", handle(0), word(4)) + call("C_FindObjectsFinal", handle(0))
    + call("C_CreateObject", handle(0), attributes([(CKA_LABEL, b"x")])) + call("C_DestroyObject", handle(0), handle(2)),
    "refusals": OPEN + call("C_EncryptInit", handle(0), mechanism(CKM_RSA_PKCS), handle(1))
    + call("C_Encrypt", handle(0), data(b"12345678"), word(16)) + call("C_SignInit", handle(0), mechanism(CKM_RSA_PKCS), handle(1))
    + call("C_VerifyInit", handle(0), mechanism(CKM_RSA_PKCS), handle(1)) + call("C_DigestKey", handle(0), handle(1))
    + call("C_GenerateKeyPair", handle(0), mechanism(CKM_RSA_PKCS), attributes([]), attributes([]))
    + call("C_GetFunctionStatus", handle(0)) + call("C_CancelFunction", handle(0)),
    "random": OPEN + call("C_SeedRandom", handle(0), data(b"abc")) + call("C_GenerateRandom", handle(0), word(16))
    + call("C_SeedRandom", handle(0), data(b"")) + call("C_GenerateRandom", handle(0), word(0)),
}


def md5_block(found_count, handles):
    """A 120-byte block: an MD5 digest of "abc" and the given search stack."""
    block = struct.pack("<II", 0x400, CKM_MD5)
    block += struct.pack("<IIII", 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476)
    block += struct.pack("<II", 24, 0) + b"abc" + b"\0" * 61 + b"\0" * 4
    block += struct.pack("<I", found_count) + b"".join(struct.pack("<I", h) for h in handles)
    assert len(block) == 120
    return block


# The saved-state target: setup choices, the block's length and keys, the
# block, then calls (0 update, 1 digest, 2 final, 3 save, 4 find, 5 find
# init, 6 log in or out, 7 digest init, 8 restore again).
SAVED_STATES = {
    "own_block_md5": bytes([0x05, 3]) + b"abc" + bytes([0x00, 0x04, 0x00])
    + bytes([0]) + data(b"def") + bytes([2]) + word(16) + bytes([8, 1]) + data(b"") + word(16),
    "own_block_sha1_search": bytes([0x0F, 3]) + b"abc" + bytes([0x00, 0x04, 0x00])
    + bytes([4, 1, 8, 4, 4, 3]) + word(120) + bytes([2]) + word(20),
    "given_block": bytes([0x01, 0x00, 0x00]) + md5_block(2, [2, 3, 0, 0]) + bytes([4, 4, 0]) + data(b"def")
    + bytes([2]) + word(16),
    "broken_stack": bytes([0x01, 0x00, 0x00]) + md5_block(7, [9, 0, 0xFFFFFFFF, 3]) + bytes([4, 4, 8, 4, 4]),
    "duplicate_handles": bytes([0x01, 0x00, 0x00]) + md5_block(3, [2, 2, 3, 0]) + bytes([4, 4, 6, 4, 4]),
    "unknown_mechanism": bytes([0x00, 0x00, 0x00]) + md5_block(0, [0] * 4)[:4] + struct.pack("<I", 0x250)
    + md5_block(0, [0] * 4)[8:] + bytes([0]) + data(b"x") + bytes([1]) + data(b"y") + word(20) + bytes([2]) + word(20),
    "short_block": bytes([0x05, 0]) + bytes([0xC0 + 19, 0x00]) + md5_block(0, [0] * 4)[:119],
    "long_block": bytes([0x05, 0]) + bytes([0xC0 + 21, 0x00]) + md5_block(0, [0] * 4) + b"\0",
    "key_handles": bytes([0x05, 0]) + bytes([0x00, 0x07, 1, 2, 0]),
}

# The template target: login choice, the object to read and its template,
# then the search template. Types are indexes into the target's KnownTypes.
TYPE = {"CLASS": 0, "TOKEN": 1, "PRIVATE": 2, "LABEL": 4, "ID": 6, "SUBJECT": 11, "PRIME_1": 25, "VALUE": 32}


def read_template(entries):
    out = bytes([len(entries)])
    for kind, length in entries:
        out += bytes([TYPE[kind]]) + (bytes([0x07]) + word(0) if length is None else bytes([0x00]) + word(length))
    return out


def search_template(entries):
    out = bytes([len(entries)])
    for kind, value in entries:
        if value == "borrow":  # the value of this type from object 3
            out += bytes([TYPE[kind], 0x08 | (2 << 4)])
        elif value is None:
            out += bytes([TYPE[kind], 0x07]) + word(0)
        else:
            out += bytes([TYPE[kind], 0x00]) + data(value)
    return out


TEMPLATES = {
    "certificate": bytes([1]) + handle(3) + read_template([("VALUE", 1144), ("LABEL", None)])
    + search_template([("CLASS", "borrow")]),
    "data_object_short": bytes([0]) + handle(2) + read_template([("VALUE", 7)])
    + search_template([("CLASS", struct.pack("<Q", 0))]) + bytes([1, 1, 1]),
    "precedence": bytes([1]) + handle(1) + read_template([("PRIME_1", 8), ("VALUE", 8), ("LABEL", 10), ("ID", 9)])
    + search_template([("ID", "borrow")]),
    "empty_subject": bytes([1]) + handle(1) + read_template([("SUBJECT", 0)])
    + search_template([("SUBJECT", b"")]),
    "hidden_objects": bytes([0]) + handle(4) + read_template([("VALUE", 16)]) + search_template([]) + bytes([1, 0, 2]),
    "token_flag": bytes([1]) + handle(2) + read_template([]) + search_template([("TOKEN", b"\x01"), ("LABEL", None)]),
}


# The digest target: mechanism and compressor, then operations (0 update,
# 1 save, 2 restore, 3 final, 4 one-part digest, 5 switch compressor).
def update(content):
    return bytes([0]) + data(content)


DIGESTS = {
    "md5_pieces": bytes([0]) + update(b"a" * 63) + update(b"b") + bytes([1]) + update(b"c" * 65) + bytes([3])
    + bytes([2]) + update(b"d" * 64) + bytes([4]) + data(b"e" * 55),
    "sha1_extensions": bytes([1 | 2 << 1]) + update(b"a" * 55) + bytes([1]) + update(b"b" * 200) + bytes([2, 3])
    + update(b"c" * 1000) + bytes([5, 0]) + update(b"d" * 7),
    "sha1_vector_switching": bytes([1 | 1 << 1]) + update(b"x" * 64) + bytes([5, 2]) + update(b"y" * 128)
    + bytes([5, 0]) + update(b"z" * 129) + bytes([1, 4]) + data(b"") + bytes([2]),
}


# The random target: a seed, then operations (even: seed, odd: generate).
def seed(content):
    return word(len(content)) + content + b"\0"


def generate(length):
    return bytes([1]) + word(length)


RANDOMS = {
    "abc": seed(b"abc") + generate(8) + generate(64) + generate(100) + generate(4096),
    "empty_seed": seed(b"") + generate(31) + generate(33) + bytes([0]) + seed(b"x" * 300) + generate(129),
}


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, content in seeds.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(content)


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    write(os.path.join(corpus, "call_sequence"), CALL_SEQUENCES)
    write(os.path.join(corpus, "saved_state"), SAVED_STATES)
    write(os.path.join(corpus, "template"), TEMPLATES)
    write(os.path.join(corpus, "digest"), DIGESTS)
    write(os.path.join(corpus, "random"), RANDOMS)


if __name__ == "__main__":
    main()
