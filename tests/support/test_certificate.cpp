/*
 * Builds a two-level certificate chain in memory with OpenSSL and writes it out as PEM. The
 * authority signs itself, then its key signs the server certificate, so the authority has to be
 * made first. Its private key is not written and is freed on return, so nothing more can be signed
 * by this authority afterwards.
 */
#include "tests/support/test_certificate.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <functional>
#include <memory>

namespace qorv::testing {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// The context names issuer and subject for extension values that refer to them. X509_add_ext
// stores a copy, so the extension made here must still be freed.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension) {
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

// Without an issuer the certificate is self-signed: its own subject becomes the issuer name and
// its own key signs.
CertPtr NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca) {
    CertPtr cert(X509_new(), X509_free);
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past tolerates a peer whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    // For a self-signed certificate this copies its own subject, so the common name must already
    // be set.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // The signature covers all fields and extensions, so signing comes last; a later change would
    // invalidate it.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

bool WritePem(const QString& path, const std::function<int(BIO*)>& write) {
    BIO* bio = BIO_new(BIO_s_mem());
    const bool ok = write(bio) == 1;
    char* data = nullptr;
    // The data pointer refers to the BIO's own memory, so the BIO is freed only after the file is
    // written.
    const long length = BIO_get_mem_data(bio, &data);
    QFile file(path);
    const bool written = ok && file.open(QIODevice::WriteOnly) && file.write(data, length) == length;
    BIO_free(bio);
    return written;
}

}  // namespace

TTestCertificate MakeTestCertificate(const QString& folder) {
    TTestCertificate files{folder + "/ca.crt", folder + "/server.crt", folder + "/server.key"};
    KeyPtr caKey = NewKey();
    KeyPtr serverKey = NewKey();
    CertPtr ca = NewCert(caKey.get(), "Test certifying authority", nullptr, nullptr, 1, true);
    CertPtr server = NewCert(serverKey.get(), "localhost", ca.get(), caKey.get(), 2, false);
    EXPECT_TRUE(WritePem(files.CaCertFile, [&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); }));
    EXPECT_TRUE(WritePem(files.CertFile, [&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); }));
    // Without a cipher the key is written unencrypted, so loading it needs no passphrase.
    EXPECT_TRUE(WritePem(files.KeyFile, [&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }));
    return files;
}

}  // namespace qorv::testing
