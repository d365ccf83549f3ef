// The module corvanta-crypto: SHA-256 digests and Ed25519 signatures through OpenSSL, loaded at
// first use (platform/crypto/crypto.h is its only caller).

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QtGlobal>

#include <cstddef>
#include <memory>

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyFree> readEd25519PublicKey(const char* pem, std::size_t size) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem, int(size)));
  if (!bio) {
    return nullptr;
  }
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_is_a(key.get(), "ED25519") != 1) {
    return nullptr;
  }
  return key;
}

}  // namespace

extern "C" {

// A digest under way, or null when OpenSSL cannot start one.
Q_DECL_EXPORT void* corvanta_sha256_begin() {
  // Looked up once: an implicit look-up for each digest costs more than hashing a small file.
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!algorithm || !context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
    return nullptr;
  }
  return context.release();
}

Q_DECL_EXPORT void corvanta_sha256_add(void* digest, const void* data, std::size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(digest), data, size);
}

// Writes the 32 bytes of the digest and ends it.
Q_DECL_EXPORT void corvanta_sha256_end(void* digest, unsigned char* out) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(digest), out, &length);
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(digest));
}

Q_DECL_EXPORT void corvanta_sha256_discard(void* digest) {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(digest));
}

// 1 when `pem` holds an Ed25519 public key.
Q_DECL_EXPORT int corvanta_ed25519_key_valid(const char* pem, std::size_t pemSize) {
  return readEd25519PublicKey(pem, pemSize) ? 1 : 0;
}

// 1 when `signature` is the key's Ed25519 signature of `message`.
Q_DECL_EXPORT int corvanta_ed25519_verify(const char* pem, std::size_t pemSize,
                                          const unsigned char* message, std::size_t messageSize,
                                          const unsigned char* signature,
                                          std::size_t signatureSize) {
  const auto key = readEd25519PublicKey(pem, pemSize);
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!key || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return 0;
  }
  return EVP_DigestVerify(context.get(), signature, signatureSize, message, messageSize) == 1 ? 1
                                                                                              : 0;
}

}  // extern "C"
