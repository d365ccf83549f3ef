// The per-file step of a run: the file's plans on every side (from a trip to the pool, with what
// must be compared or checked first), its copy, its verification and its record.

#include "platform/fs/file_error.h"
#include "platform/fs/io_pool.h"
#include "services/transfer/chunked_copy.h"
#include "services/transfer/transfer_engine_internal.h"

#include <QDebug>

#include <algorithm>
#include <limits>
#include <utility>

namespace corvanta {

using copy_plan::FilePlan;
using copy_plan::PrefixVerdict;

namespace {
bool isVerifiable(const FilePlan& plan) {
  return plan.action == FilePlan::Action::copy || plan.action == FilePlan::Action::alreadyCopied;
}
}  // namespace

QCoro::Task<bool> TransferEngine::handleFile(Run& run, qsizetype index) {
  const JobPtr job = run.job;
  const std::optional<PlannedFile> settled = co_await settledPlans(run, index);
  if (!settled) {
    co_return false;
  }
  const PlannedFile& planned = *settled;
  if (endedBeforeCopy(run, index, planned)) {
    co_return false;
  }
  // The copies that are this file's: written now, or found complete (those a verified run found
  // are verified already).
  const FoundCopies found = foundCopies(run, index, planned);
  QList<CopyToVerify> copies;
  for (qsizetype side = 0; side < planned.plans.size(); ++side) {
    const FilePlan& plan = planned.plans[side];
    if (isVerifiable(plan) && !found.bySide[side]) {
      copies.append(
          {plan.target, run.sides[side].messagePrefix(), plan.action == FilePlan::Action::copy});
    }
  }
  if (copies.isEmpty() && !found.any()) {  // an existing file kept wherever the file goes
    ++run.report.skippedFiles;
    if (job->request.writeManifests) {
      run.leftAlone.append(run.files[index].path);
    }
    countFile(*job, run.files[index].path);
    run.tick(*this, true);
    co_return true;
  }
  if (planned.copy) {
    if (!co_await finishCopy(run, index, planned)) {
      co_return false;
    }
  } else {
    ++run.report.skippedFiles;
  }
  co_return co_await verifyAndRecord(run, index, planned, copies, found);
}

QCoro::Task<TransferEngine::PlannedFile> TransferEngine::nextPlanned(Run& run, qsizetype index) {
  // The plans and the copy in one trip to the pool, which goes on with the next files while they
  // are quick (see `planAndCopy`). The cancel and pause checks before the first chunk are those
  // of this file, made just before; the pool looks at them again before every chunk.
  if (run.ahead.isEmpty()) {
    Trip trip{*run.job, run.files, run.sides, index, run.prefetched, m_stopFlag, m_clock};
    auto work = [trip = std::move(trip)]() mutable {
      QList<PlannedFile> planned = planAndCopy(trip);
      return std::make_pair(planned, trip.prefetched);
    };
    auto [planned, prefetched] = co_await onIoPool(work);
    run.ahead = std::move(planned);
    run.prefetched = prefetched;
  }
  PlannedFile planned = run.ahead.takeFirst();
  if (planned.error) {
    if (planned.copy) {
      // The copy failed part-way: what it wrote stays, as partial files.
      startInFlight(run, planned, run.files[index].path);
      run.job->copiedBytes += planned.moved;
    }
    rethrowFromSide(planned.error, run.sides[planned.errorSide]);
  }
  co_return planned;
}

QCoro::Task<std::optional<TransferEngine::PlannedFile>> TransferEngine::settledPlans(
    Run& run, qsizetype index) {
  for (;;) {
    PlannedFile planned = co_await nextPlanned(run, index);
    // In a verified run, a file found where a copy goes: checked, then planned again.
    const FoundCheck checked = co_await checkFoundCopies(run, index, planned);
    if (checked == FoundCheck::ended) {
      co_return std::nullopt;
    }
    if (checked == FoundCheck::planAgain) {
      continue;
    }
    // A possible partial copy the priming did not compare: compared in chunks, then planned again.
    const auto unsure = std::find_if(
        planned.plans.cbegin(), planned.plans.cend(),
        [](const FilePlan& plan) { return plan.action == FilePlan::Action::checkPrefix; });
    if (unsure == planned.plans.cend()) {
      co_return planned;
    }
    const FilePlan candidate = *unsure;
    // Each candidate is compared once; one that changes between its comparison and its plan is
    // compared again, a few times at most.
    const QList<PrefixVerdict>& known = run.files[index].verdicts;
    if (std::count_if(known.cbegin(), known.cend(),
                      [&](const PrefixVerdict& v) { return v.target == candidate.target; }) >= 8) {
      throw FileError(QStringLiteral("Compare partial copy"), candidate.target,
                      QStringLiteral("the file keeps changing"));
    }
    const QString source = run.files[index].path;
    const std::optional<PrefixVerdict> verdict =
        co_await comparePrefix(run, candidate.target, candidate.offset, source);
    if (!verdict) {
      endCancelled(run, true);
      co_return std::nullopt;
    }
    run.files[index].verdicts.append(*verdict);
  }
}

bool TransferEngine::endedBeforeCopy(Run& run, qsizetype index, const PlannedFile& planned) {
  for (qsizetype side = 0; side < planned.plans.size(); ++side) {
    if (planned.plans[side].action == FilePlan::Action::resumeRefused) {
      endFailed(run,
                run.sides[side].messagePrefix() +
                    QStringLiteral(
                        "Resume blocked: source file changed since partial copy (safety check)."),
                true);
      return true;
    }
  }
  return endedOnDifferentFile(run, run.files[index].path, planned);
}

QCoro::Task<bool> TransferEngine::finishCopy(Run& run, qsizetype index,
                                             const PlannedFile& plannedArgument) {
  const PlannedFile planned = plannedArgument;
  const JobPtr job = run.job;
  if (job->status != TransferStatus::paused) {
    // A pause asked for while the pool went ahead keeps its phase until the job goes on.
    job->phase = phase::copying;
  }
  // The file counts once: for what its targets already hold (partial copies continued), then for
  // what the copy writes. What priming credited for it is taken back first, which matters when
  // the file is copied anew (under a free name, or over another file).
  qint64 start = std::numeric_limits<qint64>::max();
  for (qsizetype side = 0; side < planned.plans.size(); ++side) {
    if (planned.targets.value(side, -1) >= 0) {
      start = std::min(start, planned.plans[side].offset);
    }
  }
  job->copiedBytes += start - std::exchange(run.files[index].credit, 0);
  startInFlight(run, planned, run.files[index].path);
  co_await copyFileWithProgress(run, planned);
  if (!planned.copy->isComplete()) {
    for (qsizetype k = 0; k < run.inFlightTargets.size(); ++k) {
      run.report.writtenBytes += planned.copy->writtenTo(k);
    }
    reportInFlight(run);
    endCancelled(run, true);
    co_return false;
  }
  for (qsizetype k = 0; k < run.inFlightTargets.size(); ++k) {
    noteWritten(run.sides, planned.copy->targetIdentity(k));
  }
  run.inFlight.reset();
  run.inFlightTargets.clear();
  if (!planned.copy->timeError().isEmpty() && !run.timeWarningGiven) {
    run.timeWarningGiven = true;
    qWarning().noquote() << "Copies keep their own modification time:" << planned.copy->timeError();
  }
  countCopyInReport(run, index, planned);
  // A cancel asked for while the pool went ahead came after the files it handled ahead: those
  // are counted as they are, and the request ends the job after the last of them (a failed
  // verification of their batch ends it after its last verified file).
  if (run.ahead.isEmpty() && isCancelRequested(*job) && !run.failedVerification) {
    endCancelled(run, true);
    co_return false;
  }
  co_return true;
}

void TransferEngine::countCopyInReport(Run& run, qsizetype index, const PlannedFile& planned) {
  const auto copied = std::count_if(planned.targets.cbegin(), planned.targets.cend(),
                                    [](qsizetype target) { return target >= 0; });
  for (qsizetype k = 0; k < qsizetype(copied); ++k) {
    run.report.writtenBytes += planned.copy->writtenTo(k);
  }
  // The counts tell what became of the destination's copy.
  const FilePlan& plan = planned.plans.first();
  if (planned.targets.value(0, -1) < 0) {
    ++run.report.skippedFiles;
  } else if (plan.offset > 0) {
    ++run.report.continuedFiles;
  } else if (plan.renamed) {
    ++run.report.renamedFiles;
  } else {
    ++run.report.copiedFiles;
    if (!run.files[index].copyName.isEmpty()) {
      ++run.report.templateNamedFiles;
    }
  }
}

QCoro::Task<bool> TransferEngine::verifyAndRecord(Run& run, qsizetype index,
                                                  const PlannedFile& plannedArgument,
                                                  const QList<CopyToVerify>& copiesArgument,
                                                  const FoundCopies& foundArgument) {
  const PlannedFile planned = plannedArgument;
  const QList<CopyToVerify> copies = copiesArgument;
  const FoundCopies found = foundArgument;
  const JobPtr job = run.job;
  const QString file = run.files[index].path;
  QString digest;
  bool readNow = false;  // some copy of the file was read back in this run
  if (job->request.verifyCopies && !copies.isEmpty()) {
    job->phase = phase::verifying;
    notifyAndSave(*job, true);
    // Copies written now are verified in batches; those found complete each on its own.
    const bool written = std::all_of(copies.cbegin(), copies.cend(),
                                     [](const CopyToVerify& copy) { return copy.written; });
    Verification verified;
    if (written) {
      verified = co_await verifyWritten(run, index, copies);
    } else {
      verified = co_await verifyCopies(run, copies, file);
    }
    if (!verified.digest) {
      if (isCancelRequested(*job) && !run.failedVerification) {
        countCopiedAhead(run, index);
        endCancelled(run, true);
        co_return false;
      }
      QString message = job->errorMessage.value_or(
          QStringLiteral("Verification failed: copied file does not match source"));
      if (verified.differing >= 0) {
        noteManifestFile(run, index, planned, copies[verified.differing].target, QString(),
                         ManifestFile::Action::failed);
      }
      if (verified.differing >= 0 && copies[verified.differing].written) {
        const QString target = copies[verified.differing].target;
        const QString setAside = co_await setAsideFailedCopy(target);
        message += setAside;
      }
      // The job fails at its first failed file; the files of its batch that were read back
      // already are counted first, each with its own outcome.
      if (!run.failedVerification) {
        run.failedVerification = message;
      }
      if (nextIsVerified(run, index)) {
        co_return true;
      }
      endFailed(run, *run.failedVerification, true);
      co_return false;
    }
    digest = *verified.digest;
    readNow = true;
  } else if (found.any()) {
    digest = found.digest();
    readNow = found.readNow();
  }
  if (job->request.verifyCopies) {
    if (readNow) {
      ++job->verifiedFiles;
      ++run.report.verifiedFiles;
    } else {
      ++run.report.alreadyVerifiedFiles;
    }
  }
  // Recorded unless every copy was found with its verified record; with each side's copy that is
  // the file's.
  if ((isVerifiable(planned.plans.first()) || found.bySide.first()) &&
      (readNow || !job->request.verifyCopies)) {
    QStringList targets;
    for (qsizetype side = 0; side < planned.plans.size(); ++side) {
      const FilePlan& plan = planned.plans[side];
      targets.append(isVerifiable(plan) || found.bySide[side] ? plan.target : QString());
    }
    recordImport(run, index, targets, digest);
  }
  for (qsizetype side = 0; side < planned.plans.size(); ++side) {
    const FilePlan& plan = planned.plans[side];
    if (isVerifiable(plan) || found.bySide[side]) {
      noteManifestFile(run, index, planned, plan.target, digest,
                       job->request.verifyCopies ? ManifestFile::Action::verified
                                                 : ManifestFile::Action::original);
    }
  }
  countFile(*job, file);
  run.tick(*this, true);
  if (run.failedVerification && !nextIsVerified(run, index)) {
    endFailed(run, *run.failedVerification, true);
    co_return false;
  }
  co_return true;
}

void TransferEngine::recordImport(Run& run, qsizetype index, const QStringList& targets,
                                  const QString& digest) {
  const SourceFile& source = run.files[index];
  if (!run.history || run.recordedBefore.contains(source.path)) {
    return;
  }
  run.history->add({source.path, source.stat.size, source.stat.modifiedUs, targets.value(0), digest,
                    m_clock->nowMilliseconds(), targets.value(1)});
  if (run.history->pending() >= transfer::historyBatchFiles ||
      run.sinceHistoryFlush.hasExpired(transfer::historyBatchMs)) {
    run.history->flush();
    run.sinceHistoryFlush.restart();
  }
}

void TransferEngine::noteManifestFile(Run& run, qsizetype index, const PlannedFile& planned,
                                      const QString& target, const QString& sha256,
                                      ManifestFile::Action action) {
  if (!run.job->request.writeManifests) {
    return;
  }
  const SourceFile& source = run.files[index];
  ManifestFile file{target, source.stat.size, source.stat.modifiedUs, {}, sha256, action};
  for (qsizetype side = 0; side < planned.plans.size(); ++side) {
    if (planned.plans[side].target != target) {
      continue;
    }
    // The digests of the copy's reading, for a target it wrote: those of a copy found complete
    // and not read back come from the copy itself when the lists are written.
    if (planned.targets.value(side, -1) >= 0 && planned.copy && planned.copy->sourceDigests()) {
      file.xxh64 = planned.copy->sourceDigests()->xxh64;
      if (file.sha256.isEmpty()) {
        file.sha256 = planned.copy->sourceDigests()->sha256;
      }
    }
    while (run.manifestFiles.size() <= side) {
      run.manifestFiles.append(QList<ManifestFile>());
    }
    run.manifestFiles[side].append(file);
    return;
  }
}

void TransferEngine::startInFlight(Run& run, const PlannedFile& planned, const QString& file) {
  // In the order of the copy's targets, which is that of the sides.
  run.inFlight = planned.copy;
  run.inFlightTargets.clear();
  for (qsizetype side = 0; side < planned.plans.size(); ++side) {
    if (planned.targets.value(side, -1) >= 0) {
      const FilePlan& plan = planned.plans[side];
      run.inFlightTargets.append({plan.target, file, plan.offset, plan.sourceLength});
    }
  }
}

void TransferEngine::reportInFlight(Run& run) {
  // Each target of the copy under way holds what it held before and what the copy wrote to it.
  if (!run.inFlight) {
    return;
  }
  for (qsizetype k = 0; k < run.inFlightTargets.size(); ++k) {
    TransferRunReport::PartialFile file = run.inFlightTargets[k];
    file.writtenBytes += run.inFlight->writtenTo(k);
    run.report.partialFiles.append(file);
  }
  run.inFlight.reset();
  run.inFlightTargets.clear();
}

}  // namespace corvanta
