// The test CA and server certificates, made with libcrypto when a test first asks for them.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/settings.h"
#include "tests/fakes/loopback_server.h"

namespace fakes {
namespace {

// Deleters for the unique_ptr aliases below, so every key and certificate made here is freed by
// its OpenSSL free function on each path, including when Check throws partway through.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Every libcrypto step that can fail goes through this, so a failure becomes a runtime_error with
// a "test PKI: " prefix instead of a null pointer passed further on.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// Makes a fresh EC key on curve P-256 for each certificate; a null result throws, so callers never
// get an empty Key.
Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// The context gets both issuer and subject, because "hash" reads the subject's public key and
// "keyid:always" reads the issuer's subject key identifier. A value libcrypto cannot parse gives a
// null extension and throws.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `commonName`, valid from now+notBeforeDays to now+notAfterDays,
// signed by issuerKey (self-signed when issuer is null).
Cert MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long notBeforeDays,
              long notAfterDays, const char* subjectAltName, bool ca) {
    // Shared by all calls, and pre-incremented, so the first certificate gets 1001 and each later
    // one the next number.
    static long serial = 1000;
    Cert cert(X509_new());
    Check(cert != nullptr, "certificate");
    // Version field 2 is X.509 v3, the version that may carry the extensions added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    // Offsets are days times 86400 seconds from now. For example, notBeforeDays -1 puts the start
    // one day back, so a certificate is already valid when it is made.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Vantorel tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // For a self-signed certificate the issuer is the certificate itself, so its issuer name
    // copies its own subject. That is why the subject entries above must be added first.
    X509* issuerCert = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
    AddExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    // A CA gets CA:TRUE and certificate-signing usage. A leaf gets serverAuth, the given
    // subjectAltName and an authority key identifier. That identifier needs the issuer's subject
    // key identifier, so the issuing CA must be built by this function before any leaf.
    if (ca) {
        AddExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
        AddExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), issuerCert, NID_subject_alt_name, subjectAltName);
    }
    // With no issuer key the certificate signs itself with its own key. A non-positive result
    // throws.
    Check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return cert;
}

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
// before the BIO is freed at return.
std::string CertPem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// Null cipher and password arguments write the private key as unencrypted PEM.
std::string KeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// The stream state is checked only after writing, so a failed open or a failed write both throw.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    Check(out.good(), "writing a PEM file");
}

}  // namespace

// A function-local static, so the key pairs, certificates and folder are made on the first call
// only. C++ makes that first construction happen once even across threads. The folder is removed
// at program exit.
const TestPki& TestPki::Get() {
    static TestPki pki;
    return pki;
}

// mkdtemp fills the XXXXXX in place, which is why it gets the string's writable buffer; m_dir
// keeps the filled-in name.
TestPki::TestPki() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-pki-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "temporary folder");
    m_dir = pattern;

    constexpr const char* kLoopbackNames = "IP:127.0.0.1,DNS:localhost";
    Key caKey = NewKey();
    Cert ca = MakeCert(caKey.get(), "Vantorel Test CA", nullptr, nullptr, -1, 3650, nullptr, true);
    Key otherKey = NewKey();
    // A second self-signed CA that is never written where the client trusts it, so anything it
    // signs is from an unknown CA.
    Cert other = MakeCert(otherKey.get(), "Unknown Test CA", nullptr, nullptr, -1, 3650, nullptr, true);

    // Each identity is kept as a PEM certificate and key under a name that identity() looks up.
    auto add = [this](const char* name, EVP_PKEY* key, X509* cert) {
        m_identities.emplace_back(name, Identity{CertPem(cert), KeyPem(key)});
    };
    Key validKey = NewKey();
    Cert valid = MakeCert(validKey.get(), "127.0.0.1", ca.get(), caKey.get(), -1, 365, kLoopbackNames, false);
    add("valid", validKey.get(), valid.get());
    Key expiredKey = NewKey();
    // Validity runs from 30 days ago to one day ago, so this certificate has already expired while
    // it names the loopback host.
    Cert expired =
        MakeCert(expiredKey.get(), "127.0.0.1", ca.get(), caKey.get(), -30, -1, kLoopbackNames, false);
    add("expired", expiredKey.get(), expired.get());
    Key wrongKey = NewKey();
    Cert wrong =
        MakeCert(wrongKey.get(), "wrong.example", ca.get(), caKey.get(), -1, 365, "DNS:wrong.example", false);
    add("wrong-host", wrongKey.get(), wrong.get());
    Key unknownKey = NewKey();
    Cert unknown =
        MakeCert(unknownKey.get(), "127.0.0.1", other.get(), otherKey.get(), -1, 365, kLoopbackNames, false);
    add("unknown-ca", unknownKey.get(), unknown.get());

    // Only the two CA certificates go to disk. The CA keys are freed when the constructor ends, so
    // no certificate can be signed later.
    m_ca_file = m_dir + "/test-ca.pem";
    WriteFile(m_ca_file, CertPem(ca.get()));
    m_other_ca_file = m_dir + "/unknown-ca.pem";
    WriteFile(m_other_ca_file, CertPem(other.get()));
}

// The error_code overload keeps remove_all from throwing out of the destructor.
TestPki::~TestPki() {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

// A linear search of the few named identities. An unknown name throws invalid_argument. The
// returned reference stays valid as long as the PKI object lives.
const TestPki::Identity& TestPki::identity(std::string_view name) const {
    for (const auto& [key, identity] : m_identities) {
        if (key == name) return identity;
    }
    throw std::invalid_argument("test PKI: no identity " + std::string(name));
}

// Saves the current CA file setting and points it at the test CA, which may build the PKI on first
// use. The destructor puts the saved value back.
TrustTestCa::TrustTestCa() : m_previous(platform::GetSettings().ca_file) {
    platform::MutableSettings().ca_file = TestPki::Get().ca_file();
}

TrustTestCa::~TrustTestCa() { platform::MutableSettings().ca_file = m_previous; }

}  // namespace fakes
