#pragma once

// A later look at a folder with hash lists: every file its ASC MHL history names (the folder's and
// those of the folders under it, the latest hash of each file that was not a failed one), or else
// its sha256sum lists, is read again and compared. Blocking: for the I/O pool.

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

namespace corvanta::manifests {

struct CheckedFile {
  enum class State { intact, changed, missing, added };
  QString path;  // relative to the folder
  State state = State::intact;
};

struct FolderCheck {
  // What the folder was checked against: its ASC MHL history, its sha256sum lists, or nothing
  // (it has neither).
  enum class Against { hashLists, sha256Lists, nothing };
  Against against = Against::nothing;
  QList<CheckedFile> files;  // in path order
  QString generation;        // the generation that records the check; empty when none was written
  bool cancelled = false;

  bool allIntact() const;
  qsizetype count(CheckedFile::State state) const;
};

// Checks `folder`. `progress` is told the bytes read and to read after each file; `stop` ends the
// check early (then `cancelled`). With `recordCheck`, a folder with an ASC MHL history gets a new
// generation that records the check: each file read "verified" or "failed". Throws FileError when
// the history cannot be read or the generation written.
FolderCheck checkFolder(const QString& folder, bool recordCheck,
                        const std::function<void(qint64 done, qint64 total)>& progress = {},
                        const std::atomic<bool>* stop = nullptr);

}  // namespace corvanta::manifests
