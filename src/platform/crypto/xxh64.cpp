/*
 * Wraps libxxhash's streaming state for input fed in pieces, and its one-shot call for whole
 * buffers.
 */
#include "platform/crypto/xxh64.h"

#include <xxhash.h>

#include <new>

namespace corvanta::crypto {

struct Xxh64::State {
  XXH64_state_t* state = XXH64_createState();
  ~State() { XXH64_freeState(state); }
};

Xxh64::Xxh64() : m_state(std::make_unique<State>()) {
  if (!m_state->state) {
    throw std::bad_alloc();
  }
  // The seed matches the one in of(), so both ways give equal digests.
  XXH64_reset(m_state->state, 0);
}

// Defined here because unique_ptr's deleter needs State complete.
Xxh64::~Xxh64() = default;

void Xxh64::add(const char* data, qint64 size) {
  XXH64_update(m_state->state, data, size_t(size));
}

quint64 Xxh64::value() const {
  return XXH64_digest(m_state->state);
}

QString Xxh64::hex(quint64 value) {
  // Padded with zeros: 255 gives "00000000000000ff".
  return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0'));
}

quint64 Xxh64::of(const QByteArray& bytes) {
  return XXH64(bytes.constData(), size_t(bytes.size()), 0);
}

}  // namespace corvanta::crypto
