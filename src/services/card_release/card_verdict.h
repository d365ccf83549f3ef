#pragma once

#include "services/history/import_history.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

// Whether a card may be formatted: every file an import of it would list (system clutter left
// out, no filters) has a copy the import history recorded as verified by reading it back, still
// there as it was recorded, on as many drives as asked for. Corvanta never formats a card: it
// tells.
namespace corvanta::card_release {

struct CheckOptions {
  // On how many distinct destination drives every file needs a verified copy: 1 or 2.
  int requiredCopies = 1;
  // Reads every copy again and compares its SHA-256 with the recorded one, instead of trusting
  // its size and time.
  bool deep = false;
};

enum class Verdict {
  safe,         // every file verified on at least the required number of drives
  fewerDrives,  // every file verified, but on fewer drives than required
  notSafe,      // some files have no verified copy, or changed since they were imported
};

struct CardVerdict {
  Verdict verdict = Verdict::safe;
  qint64 files = 0;  // the files an import would list
  int requiredCopies = 1;
  // The fewest distinct drives any one file's verified copies are on; 0 when some file has none
  // (or the card has no files).
  int drives = 0;
  QStringList unverified;  // the card's files (full paths) without a verified copy
  QStringList changed;     // the card's files with another size or time than when imported

  bool operator==(const CardVerdict&) const = default;
};

// The verdict as the user reads it: "Safe to format: all 412 files are verified on 2 drives".
QString verdictText(const CardVerdict& verdict);

// Checks the card (or folder) at `source` against the history. The listing, the look-ups and
// every look at a copy run on the I/O pool. Throws when the source cannot be listed.
QCoro::Task<CardVerdict> checkCard(const std::shared_ptr<const ImportHistory>& history,
                                   const QString& source, const CheckOptions& options);

}  // namespace corvanta::card_release
