/*
 * Sets up a temporary SoftHSMv2 token with an RSA key pair, a certificate and a data object, and
 * removes its directory afterwards. create_softhsm_token writes a configuration, points
 * SOFTHSM2_CONF at it, and only then loads the module and initialises the token. fill_token next
 * sets the user PIN and stores the objects. Failures come back as false with a text in `error`.
 * The environment variable stays set on return.
 */
#include "softhsm_token.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "p11_peer.h"

namespace {

// C_InitToken sets this PIN and fill_token logs in with it, so both must take it from here.
constexpr const char* SoPin = "97531864";

using Bytes = std::vector<CK_BYTE>;

// A self-signed certificate of a fresh RSA key, DER-encoded, with its
// subject. The key is not the token's: the token only stores the bytes.
bool make_certificate(Bytes& certificate, Bytes& subject) {
    // The key lives only as long as this function. Both objects are freed at the end on every
    // path, which is fine after a failed allocation because OpenSSL's free functions accept null.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    bool ok = key != nullptr && cert != nullptr;
    if (ok) {
        // X.509 counts versions from zero, so 2 means version 3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Quorbellane bench"), -1, -1, 0);
        // Using the subject as issuer is what makes the certificate self-signed. Signing comes
        // last because the signature covers the fields set before it.
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        ok = X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        // With a null pointer, i2d_X509 allocates the buffer itself and the caller must free it
        // with OPENSSL_free.
        unsigned char* der = nullptr;
        int length = i2d_X509(cert, &der);
        ok = length > 0;
        if (ok) certificate.assign(der, der + length);
        OPENSSL_free(der);
        // Must be null again before the second call; otherwise OpenSSL would write the name into
        // the buffer just freed.
        der = nullptr;
        length = i2d_X509_NAME(X509_get_subject_name(cert), &der);
        ok = ok && length > 0;
        if (length > 0) subject.assign(der, der + length);
        OPENSSL_free(der);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

// Gives a mutable copy, since the PKCS #11 calls take non-const pointers. There is no terminating
// zero; the length is passed separately.
std::vector<CK_UTF8CHAR> utf8(const std::string& text) { return {text.begin(), text.end()}; }

// Callers chain this with &&, so the first failure stops the chain and its text is the one left in
// `error`.
bool check(CK_RV rv, const char* call, std::string& error) {
    if (rv == CKR_OK) return true;
    error = std::string(call) + ": " + rv_text(rv);
    return false;
}

// Expects `peer` to be initialised and its slot to hold the freshly initialised token.
bool fill_token(P11Peer& peer, std::string& error) {
    CK_FUNCTION_LIST_PTR p11 = peer.p11;
    CK_SESSION_HANDLE session = 0;
    if (!check(p11->C_OpenSession(peer.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
               "C_OpenSession", error))
        return false;
    auto soPin = utf8(SoPin);
    auto userPin = utf8(SoftHsmUserPin);
    // The security officer has to set the user PIN before the user can log in, and must log out
    // first because a token accepts one kind of user at a time. The objects are then created as
    // the user, which the private key requires.
    bool ok = check(p11->C_Login(session, CKU_SO, soPin.data(), soPin.size()), "C_Login SO", error) &&
              check(p11->C_InitPIN(session, userPin.data(), userPin.size()), "C_InitPIN", error) &&
              check(p11->C_Logout(session), "C_Logout", error) &&
              check(p11->C_Login(session, CKU_USER, userPin.data(), userPin.size()), "C_Login", error);

    CK_BBOOL yes = CK_TRUE;
    CK_ULONG modulusBits = 2048;
    // The public exponent 65537, most significant byte first.
    CK_BYTE exponent[] = {1, 0, 1};
    // The key pair and the certificate share this ID, the PKCS #11 way of showing that they belong
    // together, although the certificate is made from another key.
    CK_BYTE id[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    char keyLabel[] = "An RSA key";
    // The labels are passed with sizeof minus one to leave out the terminating zero. The attribute
    // counts in the calls below are written by hand and must follow any change to the templates.
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_TOKEN, &yes, 1},           {CKA_VERIFY, &yes, 1},       {CKA_MODULUS_BITS, &modulusBits, sizeof modulusBits},
        {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}, {CKA_LABEL, keyLabel, sizeof keyLabel - 1},
        {CKA_ID, id, sizeof id}};
    CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1},      {CKA_PRIVATE, &yes, 1},
                                      {CKA_SENSITIVE, &yes, 1},  {CKA_SIGN, &yes, 1},
                                      {CKA_LABEL, keyLabel, sizeof keyLabel - 1}, {CKA_ID, id, sizeof id}};
    CK_MECHANISM keyGen{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0, object = 0;
    ok = ok && check(p11->C_GenerateKeyPair(session, &keyGen, publicTemplate, 6, privateTemplate, 6, &publicKey,
                                            &privateKey),
                     "C_GenerateKeyPair", error);

    Bytes certificate, subject;
    // Has to run before the certificate template is built, as the template takes the buffers'
    // addresses and sizes.
    if (ok && !make_certificate(certificate, subject)) {
        error = "cannot make a certificate with OpenSSL";
        ok = false;
    }
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    char certificateLabel[] = "A certificate";
    CK_ATTRIBUTE certificateTemplate[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
        {CKA_TOKEN, &yes, 1},
        {CKA_LABEL, certificateLabel, sizeof certificateLabel - 1},
        {CKA_ID, id, sizeof id},
        {CKA_SUBJECT, subject.data(), subject.size()},
        {CKA_VALUE, certificate.data(), certificate.size()}};
    ok = ok && check(p11->C_CreateObject(session, certificateTemplate, 7, &object), "C_CreateObject certificate",
                     error);

    CK_OBJECT_CLASS dataClass = CKO_DATA;
    char dataLabel[] = "A data object";
    char application[] = "An Application";
    CK_BYTE value[] = {0xCA, 0xFE, 0xBA, 0xBE, 0xDE, 0xAD, 0xBE, 0xEF};
    CK_ATTRIBUTE dataTemplate[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                                   {CKA_TOKEN, &yes, 1},
                                   {CKA_LABEL, dataLabel, sizeof dataLabel - 1},
                                   {CKA_APPLICATION, application, sizeof application - 1},
                                   {CKA_VALUE, value, sizeof value}};
    ok = ok && check(p11->C_CreateObject(session, dataTemplate, 5, &object), "C_CreateObject data", error);

    // Reached after a failure too, so the session does not stay open; the results are ignored
    // because `ok` already holds the outcome.
    p11->C_Logout(session);
    p11->C_CloseSession(session);
    return ok;
}

}  // namespace

bool create_softhsm_token(const std::string& modulePath, std::string& directory, std::string& error) {
    // mkdtemp replaces the six X characters in place, so the string holds the real path
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorbellane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary directory";
        return false;
    }
    // Handed out before the remaining steps, so that the caller can pass it to
    // remove_softhsm_token even when one of them fails.
    directory = pattern;
    std::filesystem::create_directory(directory + "/tokens");
    const std::string conf = directory + "/softhsm2.conf";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the module reads it.
    std::ofstream(conf) << "directories.tokendir = " << directory << "/tokens\n"
                        << "objectstore.backend = file\n"
                        << "log.level = ERROR\n"
                        << "slots.removable = false\n";
    // Has to precede loading and initialising the module, which finds its token directory through
    // this variable.
    setenv("SOFTHSM2_CONF", conf.c_str(), 1);

    P11Peer setup{"SoftHSMv2 setup", modulePath};
    if (!load_module(setup, error)) return false;
    if (!check(setup.p11->C_Initialize(nullptr), "C_Initialize", error)) return false;
    // PKCS #11 fixes the label at 32 bytes, filled up with blanks and without a terminating zero.
    CK_UTF8CHAR label[32];
    padded(label, sizeof label, SoftHsmTokenLabel);
    auto soPin = utf8(SoPin);
    // A freshly initialised token may come back under a new slot ID.
    bool ok = find_token_slot(setup, "", error) &&
              check(setup.p11->C_InitToken(setup.slot, soPin.data(), soPin.size(), label), "C_InitToken", error) &&
              find_token_slot(setup, SoftHsmTokenLabel, error);
    ok = ok && fill_token(setup, error);
    // Runs whether or not the token was filled, so that the module can be initialised again later
    // in the same process.
    setup.p11->C_Finalize(nullptr);
    return ok;
}

// An empty name, as when no directory was made, is skipped. Errors go into `ignored` instead of
// being thrown, so a failed clean-up does not end the run.
void remove_softhsm_token(const std::string& directory) {
    std::error_code ignored;
    if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
}
