/*
 * Turns a finished card verdict into the one sentence the user reads. The two verified outcomes
 * return their wording straight from the switch, while an unsafe verdict leaves the switch and
 * gathers its reasons from the two file lists. The counts are worded as given, without checking
 * one against another.
 */
#include "services/card_release/card_verdict.h"

namespace corvanta::card_release {

namespace {

// Zero takes the plural form, as in "0 drives"; only exactly 1 takes the singular.
QString countOf(qint64 count, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

}  // namespace

QString verdictText(const CardVerdict& verdict) {
  switch (verdict.verdict) {
    case Verdict::safe:
      if (verdict.files == 0) {
        return QStringLiteral("Safe to format: it holds no files to import");
      }
      if (verdict.files == 1) {
        return QStringLiteral("Safe to format: its 1 file is verified on %1")
            .arg(countOf(verdict.drives, "drive", "drives"));
      }
      return QStringLiteral("Safe to format: all %1 files are verified on %2")
          .arg(verdict.files)
          .arg(countOf(verdict.drives, "drive", "drives"));
    case Verdict::fewerDrives:
      return QStringLiteral("%1 verified, on %2 only")
          .arg(verdict.files == 1 ? QStringLiteral("Its 1 file is")
                                  : QStringLiteral("All %1 files are").arg(verdict.files))
          .arg(countOf(verdict.drives, "drive", "drives"));
    case Verdict::notSafe:
      break;
  }
  QStringList reasons;
  if (!verdict.unverified.isEmpty()) {
    reasons.append(countOf(verdict.unverified.size(), "file has", "files have") +
                   QStringLiteral(" no verified copy"));
  }
  if (!verdict.changed.isEmpty()) {
    reasons.append(verdict.changed.size() == 1
                       ? QStringLiteral("1 file changed since it was imported")
                       : QStringLiteral("%1 files changed since they were imported")
                             .arg(verdict.changed.size()));
  }
  // With 1 unverified and 3 changed files this reads "Not safe to format: 1 file has no verified
  // copy and 3 files changed since they were imported".
  return QStringLiteral("Not safe to format: ") + reasons.join(QStringLiteral(" and "));
}

}  // namespace corvanta::card_release
