#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// XXH64 digests (seed 0), through Debian's libxxhash; only in builds with manifests
// (CORVANTA_MANIFESTS).
namespace corvanta::crypto {

// An XXH64 digest fed in pieces.
class Xxh64 final {
public:
  Xxh64();
  ~Xxh64();
  Xxh64(const Xxh64&) = delete;
  Xxh64& operator=(const Xxh64&) = delete;

  void add(const char* data, qint64 size);
  // The digest of everything added so far; more can be added after.
  quint64 value() const;

  // The digest as ASC MHL writes it: 16 lower-case hex digits, the most significant first.
  static QString hex(quint64 value);
  // The digest of one piece of bytes.
  static quint64 of(const QByteArray& bytes);

private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace corvanta::crypto
