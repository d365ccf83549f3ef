#pragma once

// Shared by the files that implement TransferEngine; not part of its interface.

#include "platform/file_ops.h"

#include <QPair>
#include "services/transfer_engine.h"
#include "services/transfer_progress.h"

namespace corvanta {

// What a run knows about the files around it, handed to each file's plan on the I/O pool. The
// sets are implicitly shared: the copy a plan takes costs nothing.
struct TransferEngine::PlanContext {
  // The job had copied something in an earlier run: a destination file with its source's length
  // and modification time is then its own finished copy.
  bool resumedRun = false;
  QSet<QString> sourceIdentities;                // every listed source file (fileops::fileIdentity)
  QSet<QString> writtenIdentities;               // every target this run has written
  QSet<QPair<qint64, qint64>> sourceSignatures;  // the length and modification time of every source
};

// The answer of one partial-copy comparison, kept for the rest of the run.
struct TransferEngine::PrefixVerdict {
  QString target;
  qint64 targetLength = 0;
  bool equal = false;
  std::optional<QString> error;  // the comparison could not read a file
};

// One execution of a job.
struct TransferEngine::Run {
  Run(JobPtr runJob, const Clock& clock) : job(std::move(runJob)), progress(clock) {}

  JobPtr job;
  QStringList files;  // the source files that passed the filters, in listing order
  TransferProgress progress;
  PlanContext context;
  QHash<QString, QList<PrefixVerdict>> prefixVerdicts;  // by source file
  TransferRunReport report;
  std::optional<TransferRunReport::PartialFile> inFlight;  // the copy under way
  qint64 inFlightStart = 0;  // the job's copiedBytes when that copy began
  bool timeWarningGiven = false;

  // Runs the progress tick and tells the listeners when it published.
  void tick(TransferEngine& engine, bool force) {
    if (progress.tick(*job, force)) {
      engine.notifyAndSave(true);
    }
  }
};

// What the per-file step does with a source file, decided on the I/O pool in one go.
struct TransferEngine::FilePlan {
  enum class Action {
    skip,           // an existing destination is kept; the file counts as done
    alreadyCopied,  // the target already holds the whole file (or is the source itself)
    resumeRefused,  // a partial copy exists, but the source changed after it was written
    checkPrefix,    // the target may be a partial copy: compare its `offset` bytes, then plan again
    copy,           // copy from `offset` on
  };
  Action action = Action::copy;
  QString target;
  qint64 offset = 0;
  bool renamed = false;     // the target is a free name, not the layout's own
  qint64 sourceLength = 0;  // the source's length when the plan was made
};

namespace transfer {
inline constexpr qint64 resumeToleranceUs = 3'000'000;
inline constexpr int publishEveryFiles = 60;
inline const QString cancelledMessage = QStringLiteral("Cancelled");
}  // namespace transfer

}  // namespace corvanta
