// The file-level steps of a run that the event loop awaits: the priming of a resumed run, the
// comparison of a partial copy, the trip to the pool that plans and copies files (the decisions
// themselves are in copy_plan), the chunked copy, and verification by SHA-256.

#include "platform/fs/async_fs.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "services/transfer/chunked_copy.h"
#include "services/transfer/transfer_engine_internal.h"

#include <QDebug>
#include <QDir>

namespace corvanta {

using copy_plan::Credit;
using copy_plan::FilePlan;
using copy_plan::PrefixVerdict;
using copy_plan::RunContext;
using file_ops::FileStat;

QCoro::Task<void> TransferEngine::primeResumeProgress(Run& run) {
  const JobPtr job = run.job;
  // Looked up at each use: the map may change while the priming waits.
  m_countedFiles[job->id].clear();
  qint64 bytes = 0;
  qint64 count = 0;
  const TransferJob snapshot = *job;
  const RunContext context = run.context;
  const std::optional<TransferJob> backupJob = run.backupJob;
  const RunContext backupContext = run.backupContext;
  const QHash<QString, QDate> captureDates = run.captureDates;
  auto publish = [&] {
    job->copiedBytes = bytes;
    job->copiedFiles = count;
    job->progress = job->totalBytes != 0 ? double(bytes) / double(job->totalBytes) : 0.0;
  };
  // What each file's destination holds, read in batches; cancel and pause are still looked at
  // before every file, and between the chunks of a partial copy's comparison.
  for (qsizetype start = 0; start < run.files.size(); start += transfer::publishEveryFiles) {
    const QStringList batch = run.files.mid(start, transfer::publishEveryFiles);
    // The sources as the measuring found them a moment ago; each file's plan looks again.
    const QList<FileStat> stats = run.sourceStats.mid(start, transfer::publishEveryFiles);
    auto work = [snapshot, backupJob, batch, stats, context, backupContext, captureDates] {
      // For each file, the destination's credit, then the backup's.
      QList<Credit> credits;
      QHash<QString, bool> folderExists;
      for (qsizetype k = 0; k < batch.size(); ++k) {
        const FileStat sourceInfo = stats.value(k);
        const QDate date = captureDates.value(batch[k]);
        // A source that is not a file is credited nothing: its destination is not looked for.
        auto creditAt = [&](const TransferJob& side, const RunContext& sideContext) {
          const QString destination =
              sourceInfo.isFile
                  ? toStyleSeparators(buildSortedDestinationPath(side, batch[k], date))
                  : QString();
          return copy_plan::creditFor(side, batch[k], destination, sourceInfo, sideContext,
                                      folderExists);
        };
        credits.append(creditAt(snapshot, context));
        if (backupJob) {
          credits.append(creditAt(*backupJob, backupContext));
        }
      }
      return credits;
    };
    const QList<Credit> credits = co_await onIoPool(work);
    const qsizetype sides = backupJob ? 2 : 1;
    for (qsizetype k = 0; k < batch.size(); ++k) {
      if (isCancelRequested(*job)) {
        co_return;
      }
      co_await waitIfPaused(job);
      // The file holds what both of its copies hold.
      std::optional<Credit> credit;
      for (qsizetype side = 0; side < sides; ++side) {
        Credit found = credits[k * sides + side];
        if (!found.partialTarget.isEmpty()) {
          // Compared once per run: the file's own step reuses the answer.
          const std::optional<PrefixVerdict> verdict =
              co_await comparePrefix(run, found.partialTarget, found.bytes, batch[k]);
          if (!verdict) {
            co_return;
          }
          run.prefixVerdicts[batch[k]].append(*verdict);
          if (!verdict->equal || verdict->error) {
            found.bytes = 0;
          } else {
            found.complete = found.completeWhenEqual;
          }
        }
        (side == 0 ? run.creditedMain : run.creditedBackup) += found.bytes;
        if (!credit) {
          credit = found;
        } else {
          credit->bytes = std::min(credit->bytes, found.bytes);
          credit->complete = credit->complete && found.complete;
        }
      }
      bytes += credit->bytes;
      if (credit->bytes > 0) {
        run.credited.insert(batch[k], credit->bytes);
      }
      if (credit->complete) {
        m_countedFiles[job->id].insert(batch[k]);
        ++count;
      }
      if ((start + k) % transfer::publishEveryFiles == 0) {
        publish();
        notifyAndSave(*job, true);
      }
    }
  }
  publish();
}

QList<TransferEngine::PlannedFile> TransferEngine::planAndCopy(
    const TransferJob& job, const std::optional<TransferJob>& backupJob, const QStringList& files,
    const QList<FileStat>& sourceStats, const QHash<QString, QDate>& captureDates, qsizetype index,
    qsizetype& prefetched, RunContext& context, RunContext& backupContext,
    const QHash<QString, QList<PrefixVerdict>>& verdicts, const std::atomic<bool>& stop,
    const Clock& clock) {
  // The file at `index`, then, while the trip lasts and nothing is asked of the job, the next
  // ones: each is planned when the one before it is done, and the targets written meanwhile join
  // the context, so the plan sees what the run wrote before it, as on the event loop. Ahead only
  // without verification (each copy is verified before the next begins), and only after a file
  // that is done here: a partial copy to compare, a refused resume or an error end the trip.
  using Action = FilePlan::Action;
  const ChunkedCopy::Budget budget(stop, clock, transfer::poolTripMs);
  QList<PlannedFile> planned;
  QSet<QString> readyFolders;  // made or found in this trip, looked at once
  // Nothing is made under a root that is no longer the job's (copy_plan::checkRoot): the roots are
  // looked at before the trip's first file, and again after each copy, which covers the next file.
  bool rootsLookedAt = false;
  auto waits = [](const FilePlan& plan) {
    return plan.action == Action::resumeRefused || plan.action == Action::checkPrefix ||
           plan.action == Action::checkCopy || plan.action == Action::keptDifferent;
  };
  for (qsizetype i = index; i < files.size(); ++i) {
    if (i > index && (budget.exhausted() || planned.size() >= transfer::maxFilesAhead)) {
      break;
    }
    PlannedFile next;
    try {
      if (!rootsLookedAt) {
        checkRoots(context.root, backupContext.root, next.errorIsBackup);
      }
      rootsLookedAt = false;
      const QDate date = captureDates.value(files[i]);
      next.plan = copy_plan::planFile(
          job, files[i], toStyleSeparators(buildSortedDestinationPath(job, files[i], date)),
          context, verdicts.value(files[i]), readyFolders);
      if (backupJob) {
        next.errorIsBackup = true;
        next.backupPlan = copy_plan::planFile(
            *backupJob, files[i],
            toStyleSeparators(buildSortedDestinationPath(*backupJob, files[i], date)),
            backupContext, verdicts.value(files[i]), readyFolders);
        next.errorIsBackup = false;
      }
      // A file taken as this one's copy is no later file's.
      for (const FilePlan* taken : {&next.plan, next.backupPlan ? &*next.backupPlan : nullptr}) {
        if (taken && !taken->targetIdentity.isEmpty()) {
          context.writtenIdentities.insert(taken->targetIdentity);
          backupContext.writtenIdentities.insert(taken->targetIdentity);
        }
      }
      // Each copy that has one target is written by one reading of the source.
      QList<ChunkedCopy::Target> targets;
      const bool waiting = waits(next.plan) || (next.backupPlan && waits(*next.backupPlan));
      if (!waiting && next.plan.action == Action::copy) {
        next.mainTarget = targets.size();
        targets.append({next.plan.target, next.plan.offset});
      }
      if (!waiting && next.backupPlan && next.backupPlan->action == Action::copy) {
        next.backupTarget = targets.size();
        targets.append({next.backupPlan->target, next.backupPlan->offset});
      }
      if (!targets.isEmpty()) {
        // While files are copied, the device fetches the next small ones meanwhile, several at
        // once: each then comes from the cache instead of costing a wait for the device. (Not
        // while files are skipped: their bytes are never needed.)
        for (prefetched = std::max(prefetched, i + 1);
             prefetched < std::min(files.size(), i + 1 + transfer::prefetchFiles); ++prefetched) {
          // A longer file is left to the read-ahead of its own reading.
          if (sourceStats.value(prefetched).size <= ChunkedCopy::chunkSize) {
            file_ops::prefetchFile(files[prefetched], ChunkedCopy::chunkSize);
          }
        }
        next.copy = std::make_shared<ChunkedCopy>(files[i], targets, job.request.verifyCopies);
        next.moved = next.copy->copySome(budget);
        if (next.copy->isComplete()) {
          checkRoots(context.root, backupContext.root, next.errorIsBackup);
          rootsLookedAt = true;
          for (qsizetype k = 0; k < targets.size(); ++k) {
            context.writtenIdentities.insert(next.copy->targetIdentity(k));
            backupContext.writtenIdentities.insert(next.copy->targetIdentity(k));
          }
        }
      }
    } catch (...) {
      next.error = std::current_exception();
      if (next.copy) {
        next.moved = next.copy->copied();
        if (next.copy->failedTarget()) {
          next.errorIsBackup = *next.copy->failedTarget() == next.backupTarget;
        }
      }
    }
    planned.append(next);
    const bool done = !next.error && !waits(next.plan) &&
                      !(next.backupPlan && waits(*next.backupPlan)) &&
                      (!next.copy || next.copy->isComplete());
    if (!done || job.request.verifyCopies) {
      break;
    }
  }
  return planned;
}

QCoro::Task<std::optional<PrefixVerdict>> TransferEngine::comparePrefix(Run& run,
                                                                        const QString& target,
                                                                        qint64 length,
                                                                        const QString& source) {
  const JobPtr job = run.job;
  PrefixVerdict verdict{target, length, false, nullptr};
  auto comparison = std::make_shared<file_ops::PrefixComparison>(target, source, length);
  auto step = [comparison] { return comparison->step(ChunkedCopy::chunkSize); };
  try {
    while (!co_await onIoPool(step)) {
      if (isCancelRequested(*job)) {
        co_return std::nullopt;
      }
      co_await waitIfPaused(job);
    }
    verdict.equal = comparison->isEqual();
  } catch (const std::exception&) {
    // Not a decision: the file's step fails the job with this error.
    verdict.error = std::current_exception();
  }
  co_return verdict;
}

QCoro::Task<void> TransferEngine::copyFileWithProgress(Run& run, const PlannedFile& planned) {
  const JobPtr job = run.job;
  const std::shared_ptr<ChunkedCopy> copy = planned.copy;
  const qint64 alreadyMoved = planned.moved;
  const bool completeWhenPlanned = copy->isComplete();
  auto fromBackup = [copy, backup = planned.backupTarget] {
    return copy->failedTarget() && *copy->failedTarget() == backup;
  };
  // What the trip that planned the file copied.
  job->copiedBytes += alreadyMoved;
  if (alreadyMoved > 0) {
    run.tick(*this, false);
  }
  // Each trip copies chunk after chunk for a while; the pool looks at the stop flag (a cancel or
  // pause request) before every chunk and comes back at once when it is set.
  auto work = [copy, stop = m_stopFlag, clock = m_clock] {
    const ChunkedCopy::Budget budget(*stop, *clock, transfer::poolTripMs);
    return copy->copySome(budget);
  };
  while (!copy->isComplete() && !isCancelRequested(*job)) {
    co_await waitIfPaused(job);
    // Counted from the copy itself, so that a failing trip still counts what it wrote.
    const qint64 before = copy->copied();
    std::exception_ptr error;
    try {
      co_await onIoPool(work);
    } catch (...) {
      error = std::current_exception();
    }
    const qint64 count = copy->copied() - before;
    job->copiedBytes += count;
    if (error) {
      rethrowFromSide(error, fromBackup());
    }
    if (count > 0) {
      run.tick(*this, false);
    }
  }
  if (copy->isComplete() && !completeWhenPlanned) {
    co_await checkRootsAfterCopy(run);  // the trip that planned it checked its own
  }
  if (!copy->isComplete()) {
    // Cancelled: the target keeps what was written, for a later run to continue.
    auto close = [copy] { copy->close(); };
    try {
      co_await onIoPool(close);
    } catch (...) {
      rethrowFromSide(std::current_exception(), fromBackup());
    }
  }
}

QCoro::Task<std::optional<QString>> TransferEngine::hashFile(const JobPtr& job, const QString& file,
                                                             bool fromDevice) {
  auto work = [file, fromDevice] {
    // For the copy, what the device really holds, not pages still waiting in memory.
    return fromDevice ? file_ops::sha256OfFileOnDevice(file) : file_ops::sha256OfFile(file);
  };
  QString digest = co_await onIoPool(work);
  if (isCancelRequested(*job)) {
    co_return std::nullopt;
  }
  co_await waitIfPaused(job);
  co_return digest;
}

QCoro::Task<TransferEngine::Verification> TransferEngine::verifyCopies(
    Run& run, const QList<CopyToVerify>& copies, const QString& source) {
  const JobPtr job = run.job;
  Verification outcome;
  if (isCancelRequested(*job)) {
    co_return outcome;
  }
  co_await waitIfPaused(job);
  // Every outcome names the file, as the source folder shows it, and a backup's says so.
  const QString named =
      QStringLiteral(" (%1)").arg(QDir(job->request.source).relativeFilePath(source));
  bool backup = false;
  try {
    for (qsizetype k = 0; k < copies.size(); ++k) {
      const CopyToVerify& copy = copies[k];
      backup = copy.backup;
      auto lengths = [source, target = copy.target] {
        return std::make_pair(file_ops::fileLength(source), file_ops::fileLength(target));
      };
      const auto [sourceLength, targetLength] = co_await onIoPool(lengths);
      if (sourceLength != targetLength) {
        job->errorMessage = (backup ? transfer::backupPrefix : QString()) +
                            QStringLiteral("Verification failed: file sizes do not match") + named;
        outcome.differing = k;
        co_return outcome;
      }
      // The copy goes to the device while the source is hashed; the flush before the read-back
      // then finds little left to do. Nothing waits for this one.
      auto flush = [target = copy.target] {
        try {
          file_ops::FileHandle(target, file_ops::FileHandle::Mode::read).flushToDevice();
        } catch (const std::exception&) {
          // The read-back's own flush reports what fails.
        }
      };
      ioPool().start(flush);
    }
    // The source is read once; each copy is read back from its device and compared with it.
    backup = false;
    const std::optional<QString> sourceDigest = co_await hashFile(job, source, false);
    if (!sourceDigest) {
      co_return outcome;
    }
    for (qsizetype k = 0; k < copies.size(); ++k) {
      const CopyToVerify& copy = copies[k];
      backup = copy.backup;
      const std::optional<QString> targetDigest = co_await hashFile(job, copy.target, true);
      if (!targetDigest) {
        co_return outcome;
      }
      if (*sourceDigest != *targetDigest) {
        job->errorMessage =
            (backup ? transfer::backupPrefix : QString()) +
            QStringLiteral("Verification failed: copied file does not match source") + named;
        outcome.differing = k;
        co_return outcome;
      }
    }
    outcome.digest = sourceDigest;
    co_return outcome;
  } catch (const std::exception& error) {
    // A file that cannot be read back (a card pulled, a folder moved away) is that read error,
    // not a difference between the copies.
    qWarning().noquote() << "TRANSFER ERROR:" << error.what();
    job->errorMessage =
        (backup ? transfer::backupPrefix : QString()) + userMessageFor(error) + named;
  }
  co_return outcome;
}

}  // namespace corvanta
