#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvanta {

// What the PDF report of a job with manifests says, gathered by the engine when the job ends.
struct TransferReportData {
  struct Problem {
    QString file;
    QString reason;
  };
  struct File {
    QString path;  // the copy's, relative to the folder the report lies in
    qint64 size = 0;
    QString sha256;  // empty when the run learned none
  };

  QString source;
  QString cardLabel;  // the volume's label; empty when it has none
  QString volumeId;   // how the import history knows the volume ("uuid:...")
  QString preset;     // the preset the job came from; empty when none
  QDateTime started;
  QDateTime ended;
  QStringList destinations;  // the destination, then the backup's
  QString outcome;           // "Completed (verified)", "Failed" ...
  qint64 copiedFiles = 0;    // written whole (under the layout's name, a new one, or continued)
  qint64 skippedFiles = 0;
  qint64 alreadyImportedFiles = 0;
  qint64 failedFiles = 0;
  qint64 copiedBytes = 0;
  qint64 writtenBytes = 0;
  bool verified = false;  // every copy read back from its device
  QList<Problem> failed;
  QList<Problem> skipped;
  QList<File> files;
};

// Writes the report of a job into `folder` at `now` (its name "Corvanta-report-<yyyy-MM-dd_HHmmss>
// .pdf"), returning its path; throws on failure. Made where Qt's painting is at hand (the app, the
// command line), and run on the I/O pool.
using TransferReportWriter = std::function<QString(const TransferReportData& data,
                                                   const QString& folder, const QDateTime& now)>;

}  // namespace corvanta
