#pragma once

#include <QList>
#include <QString>

namespace corvanta {

// What the latest run of a job did, file by file, for a summary at its end and for the history
// (the state file keeps it with its job).
struct TransferRunReport {
  // A target left partly written when the run stopped early (cancelled, failed, interrupted).
  struct PartialFile {
    QString target;
    QString source;
    qint64 writtenBytes = 0;  // what the target holds
    qint64 sourceLength = 0;

    bool operator==(const PartialFile&) const = default;
  };

  qint64 copiedFiles = 0;           // written whole in this run under the name the layout gives
  qint64 renamedFiles = 0;          // written whole in this run under a new (free) name
  qint64 continuedFiles = 0;        // a partial copy from an earlier run, completed in this run
  qint64 skippedFiles = 0;          // already at the destination: left alone and counted as done
  qint64 alreadyImportedFiles = 0;  // left out because the import history holds them
  qint64 verifiedFiles = 0;         // verified in this run (copies and files found complete)
  // Files found complete whose copies the import history holds as verified, with the length and
  // time they still have: not read again.
  qint64 alreadyVerifiedFiles = 0;
  qint64 writtenBytes = 0;  // bytes actually written in this run
  qint64 endedAtMs = 0;     // when the run ended, ms since the epoch; 0: not known (older files)
  QList<PartialFile> partialFiles;
  // Why the run's files are not all in the import history ("the disk is full"); empty when they
  // are, or when no history is kept. The copies are good all the same.
  QString historyFailure{};
  // A file at the destination that skip would have kept as a file's copy, but whose bytes are not
  // its source's: the run failed on it and left it as it is (not kept in the state file).
  QString differingFile{};
  // Chosen files (TransferJob::selectedFiles) the source no longer held when the run listed it,
  // relative to the source: each failed as "Source file not found", the others copied.
  QStringList missingFiles{};
  // Of the files copied, those written under the name the job's file name template gave them.
  qint64 templateNamedFiles = 0;
  // Files a file name template left with their names, in the clip folders a camera's software
  // reads as they are.
  qint64 clipFolderFiles = 0;
  // With manifests: the hash lists and reports written beside the copies (kept in the state
  // file), and why some could not be (empty when all were; not kept).
  QStringList manifests{};
  QString manifestFailure{};

  bool operator==(const TransferRunReport&) const = default;
};

}  // namespace corvanta
