#pragma once

#include <QString>

namespace corvanta {

// A copy a job wrote or found complete, as the hash lists beside the copies name it.
struct ManifestFile {
  // The copy was made now, read back and found equal to its source, or read back and found not.
  enum class Action { original, verified, failed };

  QString path;  // the copy's
  // The source's, as measured: the copy's own are looked at when the lists are written.
  qint64 size = 0;
  qint64 modifiedUs = 0;
  // The source's digests from the copy's reading, as hex; empty when this run did not read it
  // (the copy is then read when the lists are written).
  QString xxh64{};
  QString sha256{};
  Action action = Action::original;

  bool operator==(const ManifestFile&) const = default;
};

}  // namespace corvanta
