// What a verified run makes of the files it finds complete where their copies go (verified, or
// taken on the import history's verified record of that very copy), and of a copy of its own that
// fails its verification (never left under its name).

#include "platform/fs/file_error.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/paths.h"
#include "services/transfer/transfer_engine_internal.h"

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

namespace corvanta {

using copy_plan::FilePlan;
using copy_plan::PrefixVerdict;
using file_ops::FileStat;

namespace {
// A copy's path as the import history's records name it.
QString fullPath(const QString& path) {
  return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                    : QDir::current().absoluteFilePath(path));
}
}  // namespace

TransferEngine::FoundCopies TransferEngine::foundCopies(Run& run, qsizetype index,
                                                        const PlannedFile& planned) {
  using Action = FilePlan::Action;
  FoundCopies found;
  const QList<PrefixVerdict> verdicts = run.files[index].verdicts;
  for (const FilePlan& plan : planned.plans) {
    if (!plan.targetIdentity.isEmpty()) {
      noteWritten(run.sides, plan.targetIdentity);
    }
    const PrefixVerdict* verdict = copy_plan::knownVerification(verdicts, plan.target);
    const bool taken = run.job->request.verifyCopies &&
                       (plan.action == Action::skip || plan.action == Action::alreadyCopied) &&
                       verdict && verdict->equal && !verdict->error;
    // Otherwise none: the source itself, or a copy not verified
    found.bySide.append(taken ? std::optional<PrefixVerdict>(*verdict) : std::nullopt);
  }
  return found;
}

namespace {
// The first side whose plan does this; -1 when none does.
qsizetype sideWith(const QList<FilePlan>& plans, FilePlan::Action action) {
  for (qsizetype side = 0; side < plans.size(); ++side) {
    if (plans[side].action == action) {
      return side;
    }
  }
  return -1;
}
}  // namespace

QCoro::Task<TransferEngine::FoundCheck> TransferEngine::checkFoundCopies(
    Run& run, qsizetype index, const PlannedFile& planned) {
  const qsizetype side = sideWith(planned.plans, FilePlan::Action::checkCopy);
  if (side < 0) {
    co_return FoundCheck::none;
  }
  const FilePlan found = planned.plans[side];
  // Each is verified once; one that changes between its verification and its plan is verified
  // again, a few times at most.
  const QList<PrefixVerdict>& known = run.files[index].verdicts;
  if (std::count_if(known.cbegin(), known.cend(), [&](const PrefixVerdict& v) {
        return v.verification && v.target == found.target;
      }) >= 8) {
    throw FileError(QStringLiteral("Verify copy"), found.target,
                    QStringLiteral("the file keeps changing"));
  }
  const std::optional<PrefixVerdict> verdict = co_await checkFoundCopy(run, index, found, side);
  if (!verdict) {
    co_return FoundCheck::ended;
  }
  run.files[index].verdicts.append(*verdict);
  co_return FoundCheck::planAgain;
}

QCoro::Task<std::optional<QString>> TransferEngine::recordedDigest(Run& run, qsizetype index,
                                                                   const QString& targetArgument,
                                                                   qsizetype side) {
  const QString target = targetArgument;
  if (!m_history) {
    co_return std::nullopt;
  }
  if (!run.verifiedRecords) {
    // Read once, for every file of the run, at the first file that needs it.
    auto read = [history = m_history, volume = run.volume, files = run.files] {
      QList<SourceFileKey> keys;
      keys.reserve(files.size());
      for (const SourceFile& file : files) {
        keys.append(
            {volumes::pathOnVolume(volume, file.path), file.stat.size, file.stat.modifiedUs});
      }
      const QList<QList<RecordedCopy>> copies = history->verifiedCopiesOf(volume.id, keys);
      QHash<QString, QList<RecordedCopy>> byFile;
      for (qsizetype i = 0; i < files.size(); ++i) {
        if (!copies.value(i).isEmpty()) {
          byFile.insert(files[i].path, copies[i]);
        }
      }
      return byFile;
    };
    run.verifiedRecords = co_await onIoPool(read);
  }
  const QString file = run.files[index].path;
  const QString copyPath = fullPath(target);
  std::optional<QString> digest;
  for (const RecordedCopy& copy : run.verifiedRecords->value(file)) {
    if (copy.copyPath == copyPath) {
      digest = copy.sha256;
    }
  }
  if (!digest) {
    co_return std::nullopt;
  }
  // The record holds the source as the measuring found it; the copy still has its length and
  // the time it was given, so nothing was written to it since.
  auto look = [file, target] {
    return std::make_pair(file_ops::statPath(file), file_ops::statPath(target));
  };
  const auto [source, copy] = co_await onIoPool(look);
  const FileStat measured = run.files[index].stat;
  const bool asRecorded = source.isFile && copy.isFile && source.size == measured.size &&
                          source.modifiedUs == measured.modifiedUs && copy.size == source.size &&
                          run.sides[side].context.sameTime(copy.modifiedUs, source.modifiedUs);
  co_return asRecorded ? digest : std::nullopt;
}

QCoro::Task<std::optional<PrefixVerdict>> TransferEngine::checkFoundCopy(
    Run& run, qsizetype index, const FilePlan& planArgument, qsizetype side) {
  const FilePlan plan = planArgument;
  const JobPtr job = run.job;
  const QString file = run.files[index].path;
  PrefixVerdict verdict{plan.target, plan.offset, false, nullptr, true};
  const std::optional<QString> recorded = co_await recordedDigest(run, index, plan.target, side);
  if (recorded) {
    verdict.equal = true;
    verdict.recorded = true;
    verdict.sha256 = *recorded;
    co_return verdict;
  }
  job->phase = phase::verifying;
  notifyAndSave(*job, true);
  const QList<CopyToVerify> copies{{plan.target, run.sides[side].messagePrefix(), false}};
  const Verification verified = co_await verifyCopies(run, copies, file);
  if (verified.digest) {
    verdict.equal = true;
    verdict.sha256 = *verified.digest;
    co_return verdict;
  }
  if (verified.differing >= 0) {
    job->errorMessage.reset();  // a decision, not yet a failure: the plan says what follows
    co_return verdict;
  }
  if (isCancelRequested(*job)) {
    endCancelled(run, true);
  } else {
    endFailed(run, job->errorMessage.value_or(QStringLiteral("Verification failed")), true);
  }
  co_return std::nullopt;
}

void TransferEngine::startVerifyBatch(Run& run, qsizetype index,
                                      const QList<CopyToVerify>& copies) {
  QList<VerifyBatch::File> files{{run.files[index].path, {}, run.files[index].stat.size}};
  for (const CopyToVerify& copy : copies) {
    files.first().copies.append(copy.target);
  }
  // Then the files after it whose copies the pool finished ahead, every side's written now, in
  // their order: the one after the last of them is verified on its own or starts the next batch.
  auto joins = [](const PlannedFile& planned) {
    if (planned.error || !planned.copy || !planned.copy->isComplete()) {
      return false;
    }
    for (qsizetype side = 0; side < planned.plans.size(); ++side) {
      if (planned.plans[side].action != FilePlan::Action::copy ||
          planned.targets.value(side, -1) < 0) {
        return false;
      }
    }
    return true;
  };
  for (const PlannedFile& next : std::as_const(run.ahead)) {
    if (!joins(next)) {
      break;
    }
    const SourceFile& source = run.files[index + files.size()];
    VerifyBatch::File file{source.path, {}, source.stat.size};
    for (const FilePlan& plan : next.plans) {
      file.copies.append(plan.target);
    }
    files.append(file);
  }
  run.verifyBatch = std::make_shared<VerifyBatch>(files);
  run.verifyBatchFirst = index;
}

bool TransferEngine::nextIsVerified(const Run& run, qsizetype index) {
  return run.verifyBatch && !run.ahead.isEmpty() && index + 1 >= run.verifyBatchFirst &&
         index + 1 - run.verifyBatchFirst < run.verifyBatch->outcomes().size();
}

QCoro::Task<TransferEngine::Verification> TransferEngine::verifyWritten(
    Run& run, qsizetype index, const QList<CopyToVerify>& copiesArgument) {
  const QList<CopyToVerify> copies = copiesArgument;
  const JobPtr job = run.job;
  const QString source = run.files[index].path;
  const QString named =
      QStringLiteral(" (%1)").arg(QDir(job->request.source).relativeFilePath(source));
  Verification outcome;
  const bool inBatch = run.verifyBatch && index >= run.verifyBatchFirst &&
                       index - run.verifyBatchFirst < run.verifyBatch->size();
  if (!inBatch) {
    startVerifyBatch(run, index, copies);
  }
  const std::shared_ptr<VerifyBatch> batch = run.verifyBatch;
  const qsizetype at = index - run.verifyBatchFirst;
  // A file the batch read back already is taken as it was found; the others wait for the pool,
  // which looks at the stop flag (a cancel or pause request) before every file.
  auto work = [batch, stop = m_stopFlag, clock = m_clock] {
    const ChunkedCopy::Budget budget(*stop, *clock, transfer::poolTripMs);
    return batch->verifySome(budget);
  };
  while (batch->outcomes().size() <= at) {
    if (isCancelRequested(*job)) {
      co_return outcome;
    }
    co_await waitIfPaused(job);
    try {
      co_await onIoPool(work);
    } catch (...) {
      // A flush that failed: this file cannot be read back.
      job->errorMessage = userMessageFor(std::current_exception()) + named;
      co_return outcome;
    }
  }
  const VerifyBatch::Outcome found = batch->outcomes()[at];
  if (found.digest) {
    outcome.digest = found.digest;
    co_return outcome;
  }
  const QString prefix = found.failedCopy >= 0 ? copies.value(found.failedCopy).prefix : QString();
  if (found.error) {
    // A file that cannot be read back (a card pulled, a folder moved away) is that read error,
    // not a difference between the copies.
    job->errorMessage = prefix + userMessageFor(found.error) + named;
  } else {
    outcome.differing = found.differing;
    job->errorMessage =
        copies.value(found.differing).prefix +
        (found.lengthDiffers ? QStringLiteral("Verification failed: file sizes do not match")
                             : QStringLiteral("Verification failed: copied file does not match "
                                              "source")) +
        named;
  }
  co_return outcome;
}

void TransferEngine::countCopiedAhead(Run& run, qsizetype index) {
  // As `finishCopy` counts each of them, without its pool trip (their copies are complete).
  TransferJob& job = *run.job;
  for (const PlannedFile& next : std::as_const(run.ahead)) {
    ++index;
    if (next.error || !next.copy || !next.copy->isComplete()) {
      break;
    }
    qint64 start = std::numeric_limits<qint64>::max();
    for (qsizetype side = 0; side < next.plans.size(); ++side) {
      if (next.targets.value(side, -1) >= 0) {
        start = std::min(start, next.plans[side].offset);
      }
    }
    job.copiedBytes += start - std::exchange(run.files[index].credit, 0) + next.moved;
    countCopyInReport(run, index, next);
  }
  run.ahead.clear();
}

QCoro::Task<QString> TransferEngine::setAsideFailedCopy(const QString& targetArgument) {
  const QString target = targetArgument;
  // A name no later run takes for a copy, beside the file, for a look at what went wrong.
  auto rename = [target] {
    return file_ops::renameToFreeName(target, target + QStringLiteral(".failed-verification"));
  };
  try {
    const QString kept = co_await onIoPool(rename);
    co_return QStringLiteral(", set aside as ") + basename(kept);
  } catch (const std::exception& error) {
    qWarning().noquote() << "TRANSFER ERROR: a copy that failed its verification could not be set"
                            " aside:"
                         << error.what();
  }
  // Rather gone than taken for a good copy by a later run.
  auto remove = [target] {
    std::error_code error;
    return std::filesystem::remove(file_ops::toFsPath(target), error) && !error;
  };
  const bool removed = co_await onIoPool(remove);
  co_return removed ? QStringLiteral(", removed")
                    : QStringLiteral(", and could not be set aside or removed");
}

bool TransferEngine::endedOnDifferentFile(Run& run, const QString& file,
                                          const PlannedFile& planned) {
  const qsizetype side = sideWith(planned.plans, FilePlan::Action::keptDifferent);
  if (side < 0) {
    return false;
  }
  // Never written over unasked: the user decides what becomes of it.
  run.report.differingFile = planned.plans[side].target;
  endFailed(run,
            run.sides[side].messagePrefix() +
                QStringLiteral("Verification failed: a different file of the same name is "
                               "already there (%1)")
                    .arg(QDir(run.job->request.source).relativeFilePath(file)),
            true);
  return true;
}

}  // namespace corvanta
