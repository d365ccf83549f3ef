/*
 * Each object generates its own key, hands out the public half as PEM and signs byte arrays with
 * the private half, which no method gives out. OpenSSL results are checked through GoogleTest
 * expectations, so a failing call shows up in the running test.
 */
#pragma once

#include <QByteArray>
#include <QCryptographicHash>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <memory>

namespace corvanta::test {

// An Ed25519 key pair made for one test, signing installers the way the update service checks
// them: the signature covers the installer's SHA-256 digest.
class SigningKey final {
public:
  SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
    EXPECT_NE(m_key, nullptr);
  }

  QByteArray publicKeyPem() const { return publicKeyPemOf(m_key.get()); }

  static QByteArray publicKeyPemOf(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    EXPECT_EQ(PEM_write_bio_PUBKEY(bio.get(), key), 1);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied into the returned array
    // before bio is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
  }

  QByteArray signInstaller(const QByteArray& installer) const {
    return signDigest(QCryptographicHash::hash(installer, QCryptographicHash::Sha256));
  }

  QByteArray signDigest(const QByteArray& digest) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // The digest type stays null because Ed25519 hashes its message itself; the digest is signed
    // as an ordinary message.
    EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()), 1);
    QByteArray signature(64, '\0');
    // Goes in as the buffer's capacity, 64 bytes for Ed25519, and comes back as the length
    // written.
    size_t size = size_t(signature.size());
    EXPECT_EQ(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()),
                             &size, reinterpret_cast<const unsigned char*>(digest.constData()),
                             size_t(digest.size())),
              1);
    signature.resize(qsizetype(size));
    return signature;
  }

private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

}  // namespace corvanta::test
