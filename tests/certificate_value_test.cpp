// The certificate object's certificate, parsed with OpenSSL: its structure,
// the three attributes cut from it, and its MD5 with RSA signature checked
// against the issuer's certificate in data/.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

// Checks the certificate three ways: as bytes read from a file, as the attributes the token
// returns for object 3, and as the structure OpenSSL parses. The fixture reads and parses both
// certificates before each test; attribute() then asks the token, and slice() cuts from the file's
// bytes. The first test ties CKA_VALUE to the file, which lets the later ones examine the file's
// bytes in place of the token's. Offsets count from the first byte of the certificate.
Bytes read_file(const std::string& name) {
    std::ifstream in(std::string(QUORBELLANE_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The caller must keep offset + length within bytes, since the iterators are not checked.
Bytes slice(const Bytes& bytes, size_t offset, size_t length) {
    return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + length));
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr parse(const Bytes& der) {
    // d2i_X509 moves p past what it has parsed, so p at the end of the buffer means that nothing
    // follows the certificate. Bytes that do not parse give a null pointer, which SetUp turns into
    // a failure.
    const unsigned char* p = der.data();
    X509Ptr parsed(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_EQ(p, der.data() + der.size()) << "bytes left after the certificate";
    return parsed;
}

Bytes name_der(const X509_NAME* name) {
    // Starting from null makes i2d_X509_NAME allocate the buffer, which is copied and then freed
    // here. A negative length, its sign of failure, gives an empty result.
    unsigned char* out = nullptr;
    const int length = i2d_X509_NAME(name, &out);
    Bytes bytes(out, out + (length > 0 ? length : 0));
    OPENSSL_free(out);
    return bytes;
}

std::string oid_text(const ASN1_OBJECT* object) {
    char text[128];
    // The last argument asks for the dotted number even where OpenSSL knows a name for the object.
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

class CertificateTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        der = read_file("certificate.der");
        issuerDer = read_file("issuer-certificate.der");
        certificate = parse(der);
        issuer = parse(issuerDer);
        ASSERT_NE(certificate, nullptr);
        ASSERT_NE(issuer, nullptr);
    }

    // Asks twice: with a null pointer the token reports only the length, and the second call fills
    // a buffer of that size.
    Bytes attribute(CK_ATTRIBUTE_TYPE type) {
        CK_ATTRIBUTE query{type, nullptr, 0};
        EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, 3, &query, 1));
        Bytes value(query.ulValueLen);
        CK_ATTRIBUTE entry{type, value.data(), query.ulValueLen};
        EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, 3, &entry, 1));
        return value;
    }

    Bytes der;
    Bytes issuerDer;
    X509Ptr certificate;
    X509Ptr issuer;
};

TEST_F(CertificateTest, TheObjectCarriesTheCertificateAndItsSlices) {
    ASSERT_EQ(der.size(), 1144u);
    EXPECT_EQ(attribute(CKA_VALUE), der);
    // The serial number is the INTEGER's content alone: the element starts at 13, and its 2 header
    // bytes put the content at 15.
    EXPECT_EQ(attribute(CKA_SERIAL_NUMBER), slice(der, 15, 16));
    // The names keep their headers: 3 + 204 = 207 bytes for the issuer, 4 + 261 = 265 for the
    // subject.
    EXPECT_EQ(attribute(CKA_ISSUER), slice(der, 46, 207));
    EXPECT_EQ(attribute(CKA_SUBJECT), slice(der, 285, 265));
}

TEST_F(CertificateTest, SlicesAreTheElementsThatOpenSslFinds) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate.get());
    EXPECT_EQ(Bytes(serial->data, serial->data + serial->length), attribute(CKA_SERIAL_NUMBER));
    // OpenSSL holds the number's magnitude. It equals the encoded content only because the first
    // byte is below 0x80, so that DER adds no leading zero byte.
    EXPECT_LT(der[15], 0x80);
    EXPECT_EQ(name_der(X509_get_issuer_name(certificate.get())), attribute(CKA_ISSUER));
    EXPECT_EQ(name_der(X509_get_subject_name(certificate.get())), attribute(CKA_SUBJECT));
}

// Where each element starts, and the header it starts with.
struct Element {
    const char* name;
    size_t offset;
    Bytes head;
};

TEST_F(CertificateTest, ElementsSitAtTheirOffsets) {
    // X.509 repeats the algorithm identifier inside and outside the signed part, so the table uses
    // these 15 bytes twice.
    const Bytes md5WithRsa = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04, 0x05, 0x00};
    // Each element starts where the one before it ends. The outer length 0x0474 is 1140, and with
    // 4 header bytes that makes the file's 1144. The tbsCertificate takes 4 + 989 = 993 bytes from
    // 4, so signatureAlgorithm starts at 997. Inside the key, 22 bytes of headers and algorithm
    // come before the modulus, whose 2 + 65 = 67 bytes lead to the exponent.
    const Element elements[] = {
        {"certificate, 1140 bytes of content", 0, {0x30, 0x82, 0x04, 0x74}},
        {"tbsCertificate, 989", 4, {0x30, 0x82, 0x03, 0xDD}},
        {"version 3", 8, {0xA0, 0x03, 0x02, 0x01, 0x02}},
        {"serialNumber, 16", 13, {0x02, 0x10}},
        {"signature", 31, md5WithRsa},
        {"issuer, 204", 46, {0x30, 0x81, 0xCC}},
        {"validity", 253, {0x30, 0x1E, 0x17, 0x0D}},
        {"subject, 261", 285, {0x30, 0x82, 0x01, 0x05}},
        {"subjectPublicKeyInfo", 550, {0x30, 0x5C, 0x30, 0x0D}},
        {"modulus, 65", 550 + 22, {0x02, 0x41, 0x00}},
        {"public exponent", 550 + 22 + 67, {0x02, 0x03, 0x01, 0x00, 0x01}},
        {"extensions", 644, {0xA3, 0x82, 0x01, 0x5D, 0x30, 0x82, 0x01, 0x59}},
        {"signatureAlgorithm", 997, md5WithRsa},
        {"signatureValue, 128", 1012, {0x03, 0x81, 0x81, 0x00}},
    };
    for (const Element& element : elements) {
        EXPECT_EQ(slice(der, element.offset, element.head.size()), element.head) << element.name;
    }
}

// One expected part of a name. The length counts the string's content, without its tag and length
// bytes.
struct NameComponent {
    int nid;
    int stringType;
    int length;
};

void expect_components(const X509_NAME* name, const std::vector<NameComponent>& expected) {
    // Must stop the function on a mismatch, because the loop takes an entry for each expected
    // component.
    ASSERT_EQ(X509_NAME_entry_count(name), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, static_cast<int>(i));
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), expected[i].nid) << i;
        EXPECT_EQ(ASN1_STRING_type(value), expected[i].stringType) << i;
        EXPECT_EQ(ASN1_STRING_length(value), expected[i].length) << i;
        // One attribute per relative distinguished name.
        EXPECT_EQ(X509_NAME_ENTRY_set(entry), static_cast<int>(i)) << i;
    }
}

// The closing comparison skips the names' own headers, 4 and 3 bytes, and covers 58 bytes. Each of
// the two components adds 11 bytes of headers and identifier to its text: 14 + 11 = 25 and 22 + 11
// = 33.
TEST_F(CertificateTest, NamesHaveTheirComponentsInOrder) {
    expect_components(X509_get_issuer_name(certificate.get()), {
        {NID_organizationName, V_ASN1_PRINTABLESTRING, 14},
        {NID_organizationalUnitName, V_ASN1_PRINTABLESTRING, 22},
        {NID_organizationalUnitName, V_ASN1_PRINTABLESTRING, 61},
        {NID_commonName, V_ASN1_PRINTABLESTRING, 63},
    });
    expect_components(X509_get_subject_name(certificate.get()), {
        {NID_organizationName, V_ASN1_PRINTABLESTRING, 14},
        {NID_organizationalUnitName, V_ASN1_PRINTABLESTRING, 22},
        {NID_organizationalUnitName, V_ASN1_PRINTABLESTRING, 61},
        {NID_organizationalUnitName, V_ASN1_PRINTABLESTRING, 21},
        {NID_organizationalUnitName, V_ASN1_PRINTABLESTRING, 29},
        {NID_commonName, V_ASN1_T61STRING, 13},
        {NID_pkcs9_emailAddress, V_ASN1_IA5STRING, 18},
    });
    // The subject's first two components are the issuer's, byte for byte.
    EXPECT_EQ(slice(der, 285 + 4, 25 + 33), slice(der, 46 + 3, 25 + 33));
}

TEST_F(CertificateTest, VersionValidityAndKey) {
    // The encoding counts versions from zero, so 2 stands for version 3.
    EXPECT_EQ(X509_get_version(certificate.get()), 2);
    // Zero means equal. A time that OpenSSL cannot compare gives -2 and so fails as well.
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate.get()), 911433600), 0);  // 1998-11-19 00:00:00
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate.get()), 916703999), 0);   // 1999-01-18 23:59:59
    // The tag of the first date, just after validity's 2 header bytes.
    EXPECT_EQ(slice(der, 253 + 2, 2)[0], V_ASN1_UTCTIME);

    // Borrowed from the certificate, so it is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    // Agrees with the modulus of 65 bytes: a leading zero byte and 64 bytes of number, 64 * 8 =
    // 512.
    EXPECT_EQ(EVP_PKEY_get_bits(key), 512);
    // Must start as null, so that EVP_PKEY_get_bn_param allocates the number. The test then owns
    // it and frees it.
    BIGNUM* exponent = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent), 1);
    EXPECT_EQ(BN_get_word(exponent), 65537u);
    BN_free(exponent);
}

// Gives the DER inside the extension's OCTET STRING, without that string's own header. The cast
// only suits the getter's signature.
Bytes extension_value(const X509_EXTENSION* extension) {
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
    return Bytes(value->data, value->data + value->length);
}

TEST_F(CertificateTest, FourExtensionsInOrderNoneCritical) {
    ASSERT_EQ(X509_get_ext_count(certificate.get()), 4);
    const char* identifiers[] = {"2.5.29.19", "2.5.29.32", "2.16.840.1.113730.1.1", "1.3.6.1.4.1.32473.2.1"};
    for (int i = 0; i < 4; ++i) {
        const X509_EXTENSION* extension = X509_get_ext(certificate.get(), i);
        EXPECT_EQ(oid_text(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension))), identifiers[i]);
        EXPECT_EQ(X509_EXTENSION_get_critical(extension), 0) << i;
    }
    // An empty SEQUENCE leaves both fields at their defaults, which is why the decoded constraints
    // below have ca 0 and no path length.
    EXPECT_EQ(extension_value(X509_get_ext(certificate.get(), 0)), (Bytes{0x30, 0x00}));
    // A BIT STRING with 7 unused bits in its last byte, so it holds a single bit, which is set.
    EXPECT_EQ(extension_value(X509_get_ext(certificate.get(), 2)), (Bytes{0x03, 0x02, 0x07, 0x80}));

    const Bytes privateValue = extension_value(X509_get_ext(certificate.get(), 3));
    ASSERT_EQ(privateValue.size(), 120u);
    // 2 header bytes and 118 characters make up the 120.
    EXPECT_EQ(slice(privateValue, 0, 2), (Bytes{V_ASN1_IA5STRING, 118}));
    // Walks to the fourth extension: 8 bytes of headers after 644, then extensions of 11, 178 and
    // 19 bytes, then its own 3-byte header. One byte past the OID's tag is the OID's length.
    EXPECT_EQ(der[644 + 8 + 11 + 178 + 19 + 3 + 1], 10) << "10 content bytes in the private extension's OID";

    // Returns a decoded copy that the caller must free, or null if the extension is absent,
    // repeated or cannot be decoded.
    auto* constraints = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(certificate.get(), NID_basic_constraints, nullptr, nullptr));
    ASSERT_NE(constraints, nullptr);
    EXPECT_EQ(constraints->ca, 0);
    EXPECT_EQ(constraints->pathlen, nullptr);
    BASIC_CONSTRAINTS_free(constraints);
}

TEST_F(CertificateTest, PoliciesUseIndefiniteLengths) {
    const Bytes value = extension_value(X509_get_ext(certificate.get(), 1));
    ASSERT_EQ(value.size(), 167u);
    // A length byte of 0x80 is BER's indefinite form, in which the content runs up to two zero
    // bytes. DER does not allow it, but this value sits inside an OCTET STRING, so the certificate
    // around it still has definite lengths.
    EXPECT_EQ(slice(value, 0, 4), (Bytes{0x30, 0x80, 0x30, 0x80}));
    // The policy's OID takes 2 + 11 bytes from 4, so the qualifiers start at 17.
    EXPECT_EQ(slice(value, 4, 2), (Bytes{0x06, 11}));
    EXPECT_EQ(slice(value, 17, 2), (Bytes{0x30, 0x80}));
    // The sequences opened at 0, 2 and 17 all close here, with two zero bytes each. 161 + 6 is the
    // full 167.
    EXPECT_EQ(slice(value, 161, 6), Bytes(6, 0x00));

    auto* policies = static_cast<CERTIFICATEPOLICIES*>(
        X509_get_ext_d2i(certificate.get(), NID_certificate_policies, nullptr, nullptr));
    ASSERT_NE(policies, nullptr);
    ASSERT_EQ(sk_POLICYINFO_num(policies), 1);
    const POLICYINFO* policy = sk_POLICYINFO_value(policies, 0);
    EXPECT_EQ(oid_text(policy->policyid), "1.3.6.1.4.1.32473.1.1.1");
    ASSERT_EQ(sk_POLICYQUALINFO_num(policy->qualifiers), 2);

    const POLICYQUALINFO* cps = sk_POLICYQUALINFO_value(policy->qualifiers, 0);
    // The identifier tells which member of the union d is in use: cpsuri here, usernotice for the
    // second qualifier.
    EXPECT_EQ(OBJ_obj2nid(cps->pqualid), NID_id_qt_cps);
    EXPECT_EQ(ASN1_STRING_length(cps->d.cpsuri), 28);

    const POLICYQUALINFO* notice = sk_POLICYQUALINFO_value(policy->qualifiers, 1);
    EXPECT_EQ(OBJ_obj2nid(notice->pqualid), NID_id_qt_unotice);
    const USERNOTICE* userNotice = notice->d.usernotice;
    ASSERT_NE(userNotice->noticeref, nullptr);
    EXPECT_EQ(ASN1_STRING_type(userNotice->noticeref->organization), V_ASN1_IA5STRING);
    EXPECT_EQ(ASN1_STRING_length(userNotice->noticeref->organization), 14);
    ASSERT_EQ(sk_ASN1_INTEGER_num(userNotice->noticeref->noticenos), 1);
    EXPECT_EQ(ASN1_INTEGER_get(sk_ASN1_INTEGER_value(userNotice->noticeref->noticenos, 0)), 1);
    EXPECT_EQ(ASN1_STRING_type(userNotice->exptext), V_ASN1_VISIBLESTRING);
    EXPECT_EQ(ASN1_STRING_length(userNotice->exptext), 61);
    // Freed last, because the policy, qualifier and notice pointers above all point into it.
    CERTIFICATEPOLICIES_free(policies);
}

bool md5_rsa_verifies(EVP_PKEY* key, const Bytes& signedBytes, const Bytes& signature) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Both calls return 1 only on success. A signature that does not match gives 0 and an error
    // may give a negative value, so the results are compared with 1 and not used as truth values.
    const bool ok = EVP_DigestVerifyInit(context, nullptr, EVP_md5(), nullptr, key) == 1 &&
                    EVP_DigestVerify(context, signature.data(), signature.size(), signedBytes.data(),
                                     signedBytes.size()) == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

TEST_F(CertificateTest, SignatureVerifiesAgainstTheIssuer) {
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(issuer.get()), X509_get_issuer_name(certificate.get())), 0);
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_md5WithRSAEncryption);
    EVP_PKEY* issuerKey = X509_get0_pubkey(issuer.get());
    ASSERT_NE(issuerKey, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(issuerKey), 1024);

    // The signature covers the whole tbsCertificate element, its 4 header bytes included: 4 + 989
    // = 993.
    const Bytes tbs = slice(der, 4, 993);
    // Skips the BIT STRING's 3 header bytes and its count of unused bits: 1012 + 4 = 1016. The 128
    // bytes match the issuer's 1024-bit key and end the file at 1144.
    const Bytes signature = slice(der, 1016, 128);
    EXPECT_TRUE(md5_rsa_verifies(issuerKey, tbs, signature));
    Bytes altered = tbs;
    // One flipped bit inside the signed bytes must make the check fail, which shows that the
    // success above depends on the content.
    altered[300] ^= 0x01;
    EXPECT_FALSE(md5_rsa_verifies(issuerKey, altered, signature));

    // The issuer's certificate signs itself with the same key.
    EXPECT_EQ(X509_verify(issuer.get(), issuerKey), 1);
}

}  // namespace
