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

#include <algorithm>

namespace corvanta {

using copy_plan::Credit;
using copy_plan::FilePlan;
using copy_plan::PrefixVerdict;
using file_ops::FileStat;

namespace {
// What priming credits for each file of `batch` on each side (file after file, the sides of each
// in their order), in one trip to the pool.
QList<Credit> creditsOf(const TransferJob& job, const QList<Side>& sides,
                        const QList<SourceFile>& batch) {
  QList<Credit> credits;
  QHash<QString, bool> folderExists;
  for (const SourceFile& file : batch) {
    for (const Side& side : sides) {
      // A source that is not a file is credited nothing: its destination is not looked for.
      const QString destination = file.stat.isFile ? side.targetOf(job, file) : QString();
      credits.append(
          copy_plan::creditFor(job, file.path, destination, file.stat, side.context, folderExists));
    }
  }
  return credits;
}
}  // namespace

QCoro::Task<void> TransferEngine::primeResumeProgress(Run& run) {
  const JobPtr job = run.job;
  // Looked up at each use: the map may change while the priming waits.
  m_countedFiles[job->id].clear();
  qint64 bytes = 0;
  qint64 count = 0;
  const TransferJob snapshot = *job;
  const QList<Side> sides = run.sides;
  auto publish = [&] {
    job->copiedBytes = bytes;
    job->copiedFiles = count;
    job->progress = job->totalBytes != 0 ? double(bytes) / double(job->totalBytes) : 0.0;
  };
  // What each file's destinations hold, read in batches; cancel and pause are still looked at
  // before every file, and between the chunks of a partial copy's comparison.
  for (qsizetype start = 0; start < run.files.size(); start += transfer::publishEveryFiles) {
    // The sources as the measuring found them a moment ago; each file's plan looks again.
    const QList<SourceFile> batch = run.files.mid(start, transfer::publishEveryFiles);
    auto work = [snapshot, sides, batch] { return creditsOf(snapshot, sides, batch); };
    const QList<Credit> credits = co_await onIoPool(work);
    for (qsizetype k = 0; k < batch.size(); ++k) {
      if (isCancelRequested(*job)) {
        co_return;
      }
      co_await waitIfPaused(job);
      const std::optional<Credit> credit =
          co_await primeFile(run, start + k, credits.mid(k * sides.size(), sides.size()));
      if (!credit) {
        co_return;
      }
      bytes += credit->bytes;
      run.files[start + k].credit = credit->bytes;
      if (credit->complete) {
        m_countedFiles[job->id].insert(batch[k].path);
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

QCoro::Task<std::optional<Credit>> TransferEngine::primeFile(Run& run, qsizetype index,
                                                             const QList<Credit>& creditsArgument) {
  const QList<Credit> credits = creditsArgument;
  // The file holds what all of its copies hold.
  std::optional<Credit> credit;
  for (qsizetype side = 0; side < credits.size(); ++side) {
    Credit found = credits[side];
    if (!found.partialTarget.isEmpty()) {
      // Compared once per run: the file's own step reuses the answer.
      const QString source = run.files[index].path;
      const std::optional<PrefixVerdict> verdict =
          co_await comparePrefix(run, found.partialTarget, found.bytes, source);
      if (!verdict) {
        co_return std::nullopt;
      }
      run.files[index].verdicts.append(*verdict);
      if (!verdict->equal || verdict->error) {
        found.bytes = 0;
      } else {
        found.complete = found.completeWhenEqual;
      }
    }
    run.sides[side].credited += found.bytes;
    if (!credit) {
      credit = found;
    } else {
      credit->bytes = std::min(credit->bytes, found.bytes);
      credit->complete = credit->complete && found.complete;
    }
  }
  co_return credit;
}

// The steps of one trip to the pool.
struct TransferTripSteps {
  using Action = FilePlan::Action;
  using PlannedFile = TransferEngine::PlannedFile;
  using Trip = TransferEngine::Trip;

  // A plan the event loop acts on before any copy of the file.
  static bool waits(const PlannedFile& planned) {
    return std::any_of(planned.plans.cbegin(), planned.plans.cend(), [](const FilePlan& plan) {
      return plan.action == Action::resumeRefused || plan.action == Action::checkPrefix ||
             plan.action == Action::checkCopy || plan.action == Action::keptDifferent;
    });
  }

  // The file's plan on each side; a file taken as its copy is no later file's.
  static void plan(Trip& trip, qsizetype i, PlannedFile& next, QSet<QString>& readyFolders) {
    const SourceFile& file = trip.files[i];
    for (qsizetype s = 0; s < trip.sides.size(); ++s) {
      next.errorSide = s;
      const Side& side = trip.sides[s];
      next.plans.append(copy_plan::planFile(trip.job, file.path, side.targetOf(trip.job, file),
                                            side.context, file.verdicts, readyFolders));
    }
    next.errorSide = 0;
    for (const FilePlan& taken : std::as_const(next.plans)) {
      if (!taken.targetIdentity.isEmpty()) {
        noteWritten(trip.sides, taken.targetIdentity);
      }
    }
  }

  // While files are copied, the device fetches the next small ones meanwhile, several at once:
  // each then comes from the cache instead of costing a wait for the device. (Not while files are
  // skipped: their bytes are never needed.)
  static void prefetchAfter(Trip& trip, qsizetype i) {
    const QList<SourceFile>& files = trip.files;
    for (trip.prefetched = std::max(trip.prefetched, i + 1);
         trip.prefetched < std::min(files.size(), i + 1 + transfer::prefetchFiles);
         ++trip.prefetched) {
      // A longer file is left to the read-ahead of its own reading.
      const SourceFile& ahead = files[trip.prefetched];
      if (ahead.stat.size <= ChunkedCopy::chunkSize) {
        file_ops::prefetchFile(ahead.path, ChunkedCopy::chunkSize);
      }
    }
  }

  // Each copy that has one target is written by one reading of the source: starts it, and when
  // it ends within the trip, checks the roots again (which covers the next file's plans).
  static void copy(Trip& trip, qsizetype i, PlannedFile& next, const ChunkedCopy::Budget& budget,
                   bool& rootsLookedAt) {
    QList<ChunkedCopy::Target> targets;
    const bool waiting = waits(next);
    for (const FilePlan& plan : std::as_const(next.plans)) {
      const bool copied = !waiting && plan.action == Action::copy;
      next.targets.append(copied ? targets.size() : -1);
      if (copied) {
        targets.append({plan.target, plan.offset, plan.fresh});
      }
    }
    if (targets.isEmpty()) {
      return;
    }
    prefetchAfter(trip, i);
    next.copy =
        std::make_shared<ChunkedCopy>(trip.files[i].path, targets, trip.job.request.verifyCopies);
    if (trip.job.request.writeManifests) {
      // The SHA-256 of a verified run is the verification's, which hashes the source while the
      // copies go to their devices.
      next.copy->digestSource(!trip.job.request.verifyCopies);
    }
    next.moved = next.copy->copySome(budget);
    if (next.copy->isComplete()) {
      checkRoots(rootsOf(trip.sides), next.errorSide);
      rootsLookedAt = true;
      for (qsizetype k = 0; k < targets.size(); ++k) {
        noteWritten(trip.sides, next.copy->targetIdentity(k));
      }
    }
  }
};

QList<TransferEngine::PlannedFile> TransferEngine::planAndCopy(Trip& trip) {
  // The file at `trip.index`, then, while the trip lasts and nothing is asked of the job, the next
  // ones: each is planned when the one before it is done, and the targets written meanwhile join
  // the sides' contexts, so the plan sees what the run wrote before it, as on the event loop. Ahead
  // only after a file that is done here: a partial copy to compare, a refused resume or an error
  // end the trip. In a verified run the copies made ahead are verified together (`verifyWritten`).
  using Steps = TransferTripSteps;
  const ChunkedCopy::Budget budget(*trip.stop, *trip.clock, transfer::poolTripMs);
  QList<PlannedFile> planned;
  QSet<QString> readyFolders;  // made or found in this trip, looked at once
  // Nothing is made under a root that is no longer the job's (copy_plan::checkRoot): the roots are
  // looked at before the trip's first file, and again after each copy, which covers the next file.
  bool rootsLookedAt = false;
  for (qsizetype i = trip.index; i < trip.files.size(); ++i) {
    if (i > trip.index && (budget.exhausted() || planned.size() >= transfer::maxFilesAhead)) {
      break;
    }
    PlannedFile next;
    try {
      if (!rootsLookedAt) {
        checkRoots(rootsOf(trip.sides), next.errorSide);
      }
      rootsLookedAt = false;
      Steps::plan(trip, i, next, readyFolders);
      Steps::copy(trip, i, next, budget, rootsLookedAt);
    } catch (...) {
      next.error = std::current_exception();
      if (next.copy) {
        next.moved = next.copy->copied();
        if (next.copy->failedTarget()) {
          next.errorSide = std::max<qsizetype>(0, next.targets.indexOf(*next.copy->failedTarget()));
        }
      }
    }
    planned.append(next);
    const bool done = !next.error && !Steps::waits(next) && (!next.copy || next.copy->isComplete());
    if (!done) {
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
  // The side whose target a failure of the copy came from.
  auto failedSide = [&run, copy, targets = planned.targets]() -> const Side& {
    const qsizetype side = copy->failedTarget() ? targets.indexOf(*copy->failedTarget()) : 0;
    return run.sides[std::max<qsizetype>(side, 0)];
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
      rethrowFromSide(error, failedSide());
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
      rethrowFromSide(std::current_exception(), failedSide());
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
  // Every outcome names the file, as the source folder shows it, after its side's prefix.
  const QString named =
      QStringLiteral(" (%1)").arg(QDir(job->request.source).relativeFilePath(source));
  QString prefix;
  try {
    for (qsizetype k = 0; k < copies.size(); ++k) {
      const CopyToVerify& copy = copies[k];
      prefix = copy.prefix;
      auto lengths = [source, target = copy.target] {
        return std::make_pair(file_ops::fileLength(source), file_ops::fileLength(target));
      };
      const auto [sourceLength, targetLength] = co_await onIoPool(lengths);
      if (sourceLength != targetLength) {
        job->errorMessage =
            prefix + QStringLiteral("Verification failed: file sizes do not match") + named;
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
    prefix.clear();
    const std::optional<QString> sourceDigest = co_await hashFile(job, source, false);
    if (!sourceDigest) {
      co_return outcome;
    }
    for (qsizetype k = 0; k < copies.size(); ++k) {
      const CopyToVerify& copy = copies[k];
      prefix = copy.prefix;
      const std::optional<QString> targetDigest = co_await hashFile(job, copy.target, true);
      if (!targetDigest) {
        co_return outcome;
      }
      if (*sourceDigest != *targetDigest) {
        job->errorMessage =
            prefix + QStringLiteral("Verification failed: copied file does not match source") +
            named;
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
    job->errorMessage = prefix + userMessageFor(error) + named;
  }
  co_return outcome;
}

}  // namespace corvanta
