#pragma once

#include <QByteArray>
#include <QtGlobal>

// SHA-256 digests and Ed25519 signatures, through the module corvanta-crypto. Each call may load
// the module: the first one can throw std::runtime_error when the module is missing.
namespace corvanta::crypto {

// A SHA-256 digest fed in pieces.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const char* data, qint64 size);
  // The 32 bytes of the digest; nothing can be added after.
  QByteArray finish();

private:
  void* m_digest;
};

// Whether `publicKeyPem` holds an Ed25519 public key.
bool isEd25519Key(const QByteArray& publicKeyPem);
// Whether `signature` is that key's Ed25519 signature of `message`.
bool verifyEd25519(const QByteArray& publicKeyPem, const QByteArray& message,
                   const QByteArray& signature);

}  // namespace corvanta::crypto
