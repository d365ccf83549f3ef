#pragma once

// What a run is made of besides its job: its sides and its source files.
// - side: one destination the run copies every file to. The job's destination is the first; a job
//   with a backup destination has a second side there, whose copies the same reading of each
//   source writes. Every per-file step goes over the sides in this order.
// - source file: one file the listing kept, with everything the run learns of it on the way (its
//   look, capture date, credit and verdicts).

#include "models/sort_mode.h"
#include "models/transfer_job.h"
#include "platform/fs/file_ops.h"
#include "services/transfer/copy_plan.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvanta {

struct SourceFile;

// One destination of a run.
struct Side {
  QString destination;              // the folder this side's copies go under
  copy_plan::RunContext context{};  // what the run knows around this side's copies
  qint64 credited = 0;              // what priming found here, over all files
  bool isBackup = false;

  // What a message about this side starts with: empty for the job's destination.
  QString messagePrefix() const { return isBackup ? backupMessagePrefix() : QString(); }
  // What a message about the backup destination starts with.
  static QString backupMessagePrefix() { return QStringLiteral("Backup: "); }
  // Where the job's layout puts this side's copy of `file`.
  QString targetOf(const TransferJob& job, const SourceFile& file) const;
};

// One source file of a run.
struct SourceFile {
  QString path;
  file_ops::FileStat stat{};  // what the measuring found of it
  QDate captureDate{};        // with capture dates: when it was taken; invalid when not known
  // The name the job's file name template gives its copies; empty: the source's own name.
  QString copyName{};
  // What priming credited for it, while it is still to be handled: what every side holds of it.
  qint64 credit = 0;
  QList<copy_plan::PrefixVerdict> verdicts{};  // the comparisons this run made for it
};

// The paths of `files`, in their order.
QStringList pathsOf(const QList<SourceFile>& files);

// Takes the file at `identity` as one source's copy on every side: no later file's.
void noteWritten(QList<Side>& sides, const QString& identity);

// Where a source file goes under a destination, by the job's sort mode. Nothing here looks at the
// file system: a date folder without capture date is named after the file's look.
namespace destination_layout {
// The path of `file`'s copy under `destination`, named `file.copyName` when it has one;
// `sourceRoot` is the job's source folder, which a mirror keeps the tree of (its last part alone
// renamed).
QString targetPath(const QString& destination, SortMode sortMode, const QString& sourceRoot,
                   const SourceFile& file);
// "2024-03-07".
QString dateFolderName(const QDate& date);
// "2024-03-07" from the file's capture date, else from its last-modified local date; "Unknown Date"
// when it had none to read.
QString dateFolderOf(const SourceFile& file);
// "JPG" for a.jpg; "NO_EXTENSION" without extension; "" for a name ending in ".".
QString fileTypeFolderName(const QString& path);
}  // namespace destination_layout

}  // namespace corvanta
