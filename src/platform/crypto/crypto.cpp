/*
 * Computes SHA-256 digests and checks Ed25519 keys and signatures by calling C functions looked up
 * by name in a separately loaded module. The calls go through functions(), whose table is filled
 * on first use and then shared by the whole process. A Sha256 holds one digest handle of the
 * module: the constructor begins it, add() feeds it, and finish() or else the destructor gives it
 * up.
 */
#include "platform/crypto/crypto.h"

#include "platform/modules/program_module.h"

#include <cstddef>
#include <stdexcept>

namespace corvanta::crypto {

namespace {

constexpr const char* moduleName = "corvanta-crypto";
constexpr int sha256Size = 32;

// The module's functions, looked up once; the first caller loads the module.
struct Functions {
  void* (*begin)();
  void (*add)(void*, const void*, std::size_t);
  void (*end)(void*, unsigned char*);
  void (*discard)(void*);
  int (*keyValid)(const char*, std::size_t);
  int (*verify)(const char*, std::size_t, const unsigned char*, std::size_t, const unsigned char*,
                std::size_t);
};

// The entries are matched to the members of Functions by position, so both lists must keep the
// same order. If a look-up throws, the static stays uninitialized and the next call tries again.
const Functions& functions() {
  using program_module::functionOf;
  static const Functions loaded{
      functionOf<void*()>(moduleName, "corvanta_sha256_begin"),
      functionOf<void(void*, const void*, std::size_t)>(moduleName, "corvanta_sha256_add"),
      functionOf<void(void*, unsigned char*)>(moduleName, "corvanta_sha256_end"),
      functionOf<void(void*)>(moduleName, "corvanta_sha256_discard"),
      functionOf<int(const char*, std::size_t)>(moduleName, "corvanta_ed25519_key_valid"),
      functionOf<int(const char*, std::size_t, const unsigned char*, std::size_t,
                     const unsigned char*, std::size_t)>(moduleName, "corvanta_ed25519_verify"),
  };
  return loaded;
}

const unsigned char* bytes(const QByteArray& data) {
  return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

Sha256::Sha256() : m_digest(functions().begin()) {
  if (!m_digest) {
    throw std::runtime_error("SHA-256 cannot be started");
  }
}

Sha256::~Sha256() {
  // Null after finish(), so only a digest that was begun and never finished is discarded.
  if (m_digest) {
    functions().discard(m_digest);
  }
}

void Sha256::add(const char* data, qint64 size) {
  functions().add(m_digest, data, std::size_t(size));
}

// To be called once: it clears the handle, which add() and finish() pass on unchecked.
QByteArray Sha256::finish() {
  QByteArray digest(sha256Size, Qt::Uninitialized);
  functions().end(m_digest, reinterpret_cast<unsigned char*>(digest.data()));
  m_digest = nullptr;
  return digest;
}

bool isEd25519Key(const QByteArray& publicKeyPem) {
  // Only 1 counts as yes; any other result is a no.
  return functions().keyValid(publicKeyPem.constData(), std::size_t(publicKeyPem.size())) == 1;
}

bool verifyEd25519(const QByteArray& publicKeyPem, const QByteArray& message,
                   const QByteArray& signature) {
  return functions().verify(publicKeyPem.constData(), std::size_t(publicKeyPem.size()),
                            bytes(message), std::size_t(message.size()), bytes(signature),
                            std::size_t(signature.size())) == 1;
}

}  // namespace corvanta::crypto
