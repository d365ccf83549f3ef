// The execution of one job: listing and filtering the source, measuring, priming a resumed run,
// then each file in turn, ending the job completed, failed or cancelled.

#include "platform/fs/async_fs.h"
#include "platform/fs/file_error.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/fs/path_inside.h"
#include "services/transfer/chunked_copy.h"
#include "services/transfer/job_filters.h"
#include "services/transfer/transfer_engine_internal.h"

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <limits>

namespace corvanta {

using copy_plan::FilePlan;
using copy_plan::PrefixVerdict;

QString TransferEngine::prettyError(const QString& errorText) {
  static const std::pair<const char*, const char*> table[] = {
      {"verification failed", "Verification failed"},
      {"no space", "Drive is full"},
      {"disk", "Drive is full"},
      {"space", "Drive is full"},
      {"permission", "Permission denied"},
      {"path not found", "Path not found"},
      {"cannot find the path", "Path not found"},
      {"no such file or directory", "Path not found"},  // the POSIX wording of the same
      {"access is denied", "Access denied"},
      {"being used", "File is currently in use"},
      {"in use", "File is currently in use"},
      {"used by another", "File is currently in use"},
      {"the process cannot access the file", "File is locked by another process"},
  };
  const QString text = errorText.toLower();
  for (const auto& [contained, message] : table) {
    if (text.contains(QLatin1StringView(contained))) {
      return QString::fromLatin1(message);
    }
  }
  return QStringLiteral("Transfer error occurred");
}

QCoro::Task<std::optional<bool>> TransferEngine::destinationWithoutRoom(Run& run) {
  const JobPtr job = run.job;
  // Overwriting frees the old copies' room as it goes; what that frees is not known in advance,
  // so such a job is never stopped on a guess.
  if (job->request.duplicateAction == DuplicateAction::overwrite) {
    co_return std::nullopt;
  }
  // What each destination still lacks: the files' bytes, less what priming found there.
  const bool hasBackup = run.backupJob.has_value();
  const qint64 neededMain = job->totalBytes - (hasBackup ? run.creditedMain : job->copiedBytes);
  const qint64 neededBackup = job->totalBytes - run.creditedBackup;
  struct Room {
    std::optional<qint64> main;
    std::optional<qint64> backup;
    bool shared = false;  // both copies take the same file system's room
  };
  auto free = [destination = job->request.destination, backup = job->request.backupDestination,
               hasBackup] {
    if (!hasBackup) {
      return Room{file_ops::freeBytes(destination), std::nullopt, false};
    }
    return Room{file_ops::freeBytes(destination), file_ops::freeBytes(backup),
                file_ops::onOneFileSystem(destination, backup)};
  };
  const Room room = co_await onIoPool(free);
  const std::optional<qint64>& mainFree = room.main;
  const std::optional<qint64>& backupFree = room.backup;
  if (neededMain > 0 && mainFree && *mainFree < neededMain) {
    qWarning().noquote() << "TRANSFER ERROR: the destination" << job->request.destination << "has"
                         << *mainFree << "bytes free," << neededMain << "needed";
    co_return false;
  }
  const qint64 neededBoth = std::max<qint64>(neededMain, 0) + std::max<qint64>(neededBackup, 0);
  if (room.shared && neededBoth > 0 && mainFree && *mainFree < neededBoth) {
    qWarning().noquote() << "TRANSFER ERROR: the destination" << job->request.destination
                         << "and the backup destination" << job->request.backupDestination
                         << "share one drive with" << *mainFree << "bytes free," << neededBoth
                         << "needed";
    co_return false;
  }
  if (hasBackup && neededBackup > 0 && backupFree && *backupFree < neededBackup) {
    qWarning().noquote() << "TRANSFER ERROR: the backup destination"
                         << job->request.backupDestination << "has" << *backupFree << "bytes free,"
                         << neededBackup << "needed";
    co_return true;
  }
  co_return std::nullopt;
}

QString TransferEngine::userMessageFor(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    qWarning().noquote() << "TRANSFER ERROR:" << thrown.what();
    return userMessageFor(thrown);
  } catch (...) {
    qWarning().noquote() << "TRANSFER ERROR: an unknown error";
    return QStringLiteral("Transfer error occurred");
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

QCoro::Task<bool> TransferEngine::prepareBackup(Run& run) {
  const JobPtr job = run.job;
  // Both copies of a file in one folder would be one file: the second would be written over the
  // first or under a free name beside it.
  auto look = [destination = job->request.destination, backup = job->request.backupDestination] {
    const file_ops::FileStat main = file_ops::statPath(destination);
    const file_ops::FileStat second = file_ops::statPath(backup);
    const bool same =
        QDir::cleanPath(QDir(destination).absolutePath()) ==
            QDir::cleanPath(QDir(backup).absolutePath()) ||
        (main.isDir && second.isDir &&
         file_ops::fileIdentity(destination, main) == file_ops::fileIdentity(backup, second));
    return std::make_pair(same, file_ops::modifiedTimeGranularityUs(backup));
  };
  const auto [same, granularity] = co_await onIoPool(look);
  if (same) {
    endFailed(run, transfer::backupPrefix + QStringLiteral("the same folder as the destination"),
              false);
    co_return false;
  }
  run.backupJob = *job;
  run.backupJob->request.destination = job->request.backupDestination;
  run.backupContext = run.context;
  run.backupContext.timeGranularityUs = granularity;
  co_return true;
}

QCoro::Task<bool> TransferEngine::backupOffSource(Run& run) {
  const JobPtr job = run.job;
  // A second copy on the card (or in the folder) it comes from is lost with it, and every later
  // import of that source would take it for the source's own files.
  auto look = [source = job->request.source, backup = job->request.backupDestination] {
    return file_ops::isSameOrInside(backup, source);
  };
  if (co_await onIoPool(look)) {
    endFailed(run, transfer::backupInsideSourceMessage, false);
    co_return false;
  }
  co_return true;
}

QString TransferEngine::userMessageFor(const std::exception& error) {
  const QString text = QString::fromUtf8(error.what());
  if (const auto* missing = dynamic_cast<const copy_plan::MissingRoot*>(&error)) {
    return QStringLiteral("Path not found: ") + missing->folder();  // the folder, not a file
  }
  // The words of the system's own message decide, never those of a folder's name.
  const auto* fileError = dynamic_cast<const FileError*>(&error);
  const QString message = prettyError(fileError ? fileError->systemMessage() : text);
  return message == QStringLiteral("Transfer error occurred") ? text : message;
}

void TransferEngine::countFile(TransferJob& job, const QString& file) {
  QSet<QString>& counted = m_countedFiles[job.id];
  if (!counted.contains(file)) {
    counted.insert(file);
    ++job.copiedFiles;
  }
}

void TransferEngine::endCancelled(Run& run, bool forcedTick) {
  run.report.endedAtMs = m_clock->nowMilliseconds();
  m_runReports.insert(run.job->id, run.report);
  run.job->lastRun = run.report;
  run.job->status = TransferStatus::cancelled;
  run.job->phase = phase::cancelled;
  run.job->errorMessage = transfer::cancelledMessage;
  if (forcedTick) {
    run.tick(*this, true);
  } else {
    notifyAndSave(*run.job);
  }
}

void TransferEngine::endFailed(Run& run, const QString& message, bool forcedTick) {
  run.report.endedAtMs = m_clock->nowMilliseconds();
  m_runReports.insert(run.job->id, run.report);
  run.job->lastRun = run.report;
  run.job->status = TransferStatus::failed;
  run.job->phase = phase::failed;
  run.job->errorMessage = message;
  if (forcedTick) {
    run.tick(*this, true);
  } else {
    notifyAndSave(*run.job);
  }
}

QCoro::Task<void> TransferEngine::runJob(const JobPtr& job) {
  Run run(job, *m_clock);
  co_await executeRun(run);
  // What the run recorded is written before the runner goes on (and before a closing engine
  // lets the process end).
  if (run.history) {
    co_await run.history->finish();
    // The job has ended by now: what its records lack is added to its report.
    if (const QString& failure = run.history->failure(); !failure.isEmpty()) {
      TransferJob& ended = *run.job;
      qWarning().noquote() << "Import history: the records of job" << ended.id
                           << "were not all written:" << failure;
      if (const auto report = m_runReports.find(ended.id); report != m_runReports.end()) {
        report->historyFailure = failure;
      }
      if (ended.lastRun) {
        ended.lastRun->historyFailure = failure;
      }
      notifyAndSave(ended);
    }
  }
}

QCoro::Task<void> TransferEngine::executeRun(Run& run) {
  const JobPtr job = run.job;
  // A job that had copied something before (it comes back after an interruption) may find its own
  // finished copies at the destination.
  run.context.resumedRun =
      job->request.continuesEarlierRun || job->copiedBytes > 0 || job->copiedFiles > 0;
  run.context.verifyCopies = job->request.verifyCopies;
  m_runReports.remove(job->id);
  job->errorMessage.reset();
  job->status = TransferStatus::running;
  job->phase = phase::scanning;
  job->totalFiles = job->copiedFiles = job->verifiedFiles = 0;
  job->totalBytes = job->copiedBytes = 0;
  job->progress = job->speedBytesPerSec = 0.0;
  job->etaSeconds.reset();
  notifyAndSave(*job);

  if (!co_await async_fs::dirExists(job->request.source)) {
    endFailed(run, QStringLiteral("Source folder not found"), false);
    co_return;
  }
  if (!job->request.backupDestination.isEmpty() && !co_await backupOffSource(run)) {
    co_return;
  }
  if (m_history) {
    auto identify = [source = job->request.source] { return volumes::identityOf(source); };
    run.volume = co_await onIoPool(identify);
    run.history.emplace(m_history,
                        ImportedJob{job->id + m_historyJobSuffix, job->request.source,
                                    job->request.destination, run.volume.id, run.volume.label},
                        run.volume);
    run.sinceHistoryFlush.start();
  }
  if (!co_await listSource(run)) {
    co_return;
  }
  if (!co_await leaveOutImported(run)) {
    co_return;
  }
  if (!co_await measure(run)) {
    co_return;
  }
  co_await noteRecordedFiles(run);
  if (capture_dates::isUsedBy(*job) && !co_await readCaptureDates(run)) {
    co_return;
  }
  // A copy keeps its source's modification time as finely as the destination keeps times.
  auto granularity = [destination = job->request.destination] {
    return file_ops::modifiedTimeGranularityUs(destination);
  };
  run.context.timeGranularityUs = co_await onIoPool(granularity);
  if (!job->request.backupDestination.isEmpty() && !co_await prepareBackup(run)) {
    co_return;
  }
  co_await primeResumeProgress(run);  // a cancel stops it; the first file's check then ends the job
  notifyAndSave(*job);
  if (!isCancelRequested(*job)) {
    const std::optional<bool> fullIsBackup = co_await destinationWithoutRoom(run);
    if (fullIsBackup) {
      endFailed(
          run,
          (*fullIsBackup ? transfer::backupPrefix : QString()) + QStringLiteral("Drive is full"),
          false);
      co_return;
    }
    if (!run.files.isEmpty() && !co_await prepareRoots(run)) {
      co_return;
    }
  }

  run.progress.start(job->copiedBytes);
  for (qsizetype i = 0; i < run.files.size(); ++i) {
    // A file handled ahead, in the trip to the pool of an earlier one, met its cancel and pause
    // checks there, before it was touched.
    if (run.ahead.isEmpty()) {
      if (isCancelRequested(*job)) {
        endCancelled(run, true);
        co_return;
      }
      co_await waitIfPaused(job);
    }
    bool goOn = false;
    std::optional<QString> failure;
    try {
      goOn = co_await handleFile(run, i);
    } catch (const BackupError& error) {
      reportInFlight(run);
      failure = transfer::backupPrefix + userMessageFor(error.inner());
    } catch (const std::exception& error) {
      reportInFlight(run);
      failure = userMessageFor(std::current_exception());
    }
    if (failure) {
      // A folder gone under the copy names itself, not what it took with it.
      const std::optional<QString> missing = co_await missingRoot(run);
      endFailed(run, missing.value_or(*failure), true);
      co_return;
    }
    if (!goOn) {
      co_return;
    }
  }

  job->progress = 1.0;
  job->etaSeconds = 0;
  // Verified only when every file counted as done was, in this run or by its copies' record.
  const bool verified =
      job->request.verifyCopies &&
      run.report.verifiedFiles + run.report.alreadyVerifiedFiles == run.files.size();
  job->phase = verified ? phase::completedVerified : phase::completed;
  job->status = TransferStatus::completed;
  run.report.endedAtMs = m_clock->nowMilliseconds();
  m_runReports.insert(job->id, run.report);
  job->lastRun = run.report;
  notifyAndSave(*job);
}

QCoro::Task<bool> TransferEngine::listSource(Run& run) {
  const JobPtr job = run.job;
  async_fs::AsyncFileLister lister(job->request.source);
  for (;;) {
    QStringList batch;
    try {
      batch = co_await lister.next();
    } catch (const std::exception& error) {
      qWarning().noquote() << "Listing failed:" << error.what();
      endFailed(run, QStringLiteral("Couldn't read source folder (permission or device issue)."),
                false);
      co_return false;
    }
    if (batch.isEmpty()) {
      co_return true;
    }
    const bool capture = capture_dates::isUsedBy(*job);
    for (const QString& file : std::as_const(batch)) {
      if (isCancelRequested(*job)) {
        endCancelled(run, false);
        co_return false;
      }
      if (job_filters::passes(job->request, file)) {
        run.files.append(file);
      }
      if (capture) {
        capture_dates::addListed(run.listedMedia, file);
      }
    }
  }
}

QCoro::Task<bool> TransferEngine::leaveOutImported(Run& run) {
  const JobPtr job = run.job;
  if (!job->request.onlyNewFiles || !m_history) {
    co_return true;
  }
  // The files are looked up in batches, one trip to the pool each: a look at each file, then one
  // query of the history for the batch.
  constexpr qsizetype batchSize = 500;
  QStringList kept;
  for (qsizetype start = 0; start < run.files.size(); start += batchSize) {
    if (isCancelRequested(*job)) {
      endCancelled(run, false);
      co_return false;
    }
    co_await waitIfPaused(job);
    const QStringList batch = run.files.mid(start, batchSize);
    auto lookUp = [batch, history = m_history, volume = run.volume] {
      return history->holdsFiles(volume, batch);
    };
    const QList<bool> imported = co_await onIoPool(lookUp);
    for (qsizetype i = 0; i < batch.size(); ++i) {
      if (imported[i]) {
        ++run.report.alreadyImportedFiles;
      } else {
        kept.append(batch[i]);
      }
    }
  }
  run.files = kept;
  co_return true;
}

void TransferEngine::recordImport(Run& run, qsizetype index, const QString& target,
                                  const QString& backupTarget, const QString& digest) {
  if (!run.history || run.recordedBefore.contains(run.files[index])) {
    return;
  }
  const file_ops::FileStat& source = run.sourceStats[index];
  run.history->add({run.files[index], source.size, source.modifiedUs, target, digest,
                    m_clock->nowMilliseconds(), backupTarget});
  if (run.history->pending() >= transfer::historyBatchFiles ||
      run.sinceHistoryFlush.hasExpired(transfer::historyBatchMs)) {
    run.history->flush();
    run.sinceHistoryFlush.restart();
  }
}

namespace {
// What one look at each file tells, in one trip to the pool.
QCoro::Task<QList<file_ops::FileStat>> statsOf(const QStringList& files) {
  auto work = [files] {
    QList<file_ops::FileStat> stats;
    stats.reserve(files.size());
    for (const QString& file : files) {
      stats.append(file_ops::statPath(file));
    }
    return stats;
  };
  co_return co_await onIoPool(work);
}
}  // namespace

QCoro::Task<bool> TransferEngine::measure(Run& run) {
  const JobPtr job = run.job;
  job->totalFiles = run.files.size();
  notifyAndSave(*job);
  qint64 sum = 0;
  // Files are looked at a publication interval at a time, one trip to the pool each; the cancel
  // and pause checks still come before every file. The same look tells which files are this job's
  // originals, which no copy may ever overwrite.
  QList<file_ops::FileStat> stats;
  for (qsizetype i = 0; i < run.files.size(); ++i) {
    const qsizetype inBatch = i % transfer::publishEveryFiles;
    if (inBatch == 0) {
      const QStringList batch = run.files.mid(i, transfer::publishEveryFiles);
      stats = co_await statsOf(batch);
      run.sourceStats.append(stats);
    }
    if (isCancelRequested(*job)) {
      endCancelled(run, false);
      co_return false;
    }
    co_await waitIfPaused(job);
    const file_ops::FileStat& info = stats[inBatch];
    sum += info.exists ? info.size : 0;  // a length that cannot be read adds nothing
    if (info.isFile) {
      run.context.sourceIdentities.insert(file_ops::fileIdentity(run.files[i], info));
      run.context.sourceSignatures.insert(info.size, info.modifiedUs);
    }
    if (inBatch == 0) {
      job->totalBytes = sum;
      notifyAndSave(*job, true);
    }
  }
  job->totalBytes = sum;
  co_return true;
}

namespace {
bool isVerifiable(const FilePlan& plan) {
  return plan.action == FilePlan::Action::copy || plan.action == FilePlan::Action::alreadyCopied;
}
}  // namespace

QCoro::Task<bool> TransferEngine::handleFile(Run& run, qsizetype index) {
  using Action = FilePlan::Action;
  const JobPtr job = run.job;
  const QString file = run.files[index];
  // The plans and the copy in one trip to the pool, which goes on with the next files while they
  // are quick (see `planAndCopy`). The cancel and pause checks before the first chunk are those
  // of this file, made just before; the pool looks at them again before every chunk.
  PlannedFile planned;
  for (;;) {
    if (run.ahead.isEmpty()) {
      const TransferJob snapshot = *job;
      auto work = [snapshot, backupJob = run.backupJob, files = run.files, stats = run.sourceStats,
                   dates = run.captureDates, index, prefetched = run.prefetched,
                   context = run.context, backupContext = run.backupContext,
                   verdicts = run.prefixVerdicts, stop = m_stopFlag, clock = m_clock]() mutable {
        QList<PlannedFile> trip =
            planAndCopy(snapshot, backupJob, files, stats, dates, index, prefetched, context,
                        backupContext, verdicts, *stop, *clock);
        return std::make_pair(trip, prefetched);
      };
      auto [trip, prefetched] = co_await onIoPool(work);
      run.ahead = std::move(trip);
      run.prefetched = prefetched;
    }
    planned = run.ahead.takeFirst();
    if (planned.error) {
      if (planned.copy) {
        // The copy failed part-way: what it wrote stays, as partial files.
        startInFlight(run, planned, file);
        job->copiedBytes += planned.moved;
      }
      rethrowFromSide(planned.error, planned.errorIsBackup);
    }
    // In a verified run, a file found where a copy goes: checked, then planned again.
    const std::optional<bool> checked = co_await checkFoundCopies(run, index, planned);
    if (checked) {
      if (!*checked) {
        co_return false;
      }
      continue;
    }
    // A possible partial copy the priming did not compare: compared in chunks, then planned again.
    const FilePlan* unsure = planned.plan.action == Action::checkPrefix ? &planned.plan : nullptr;
    if (!unsure && planned.backupPlan && planned.backupPlan->action == Action::checkPrefix) {
      unsure = &*planned.backupPlan;
    }
    if (!unsure) {
      break;
    }
    // Each candidate is compared once; one that changes between its comparison and its plan is
    // compared again, a few times at most.
    if (std::count_if(run.prefixVerdicts[file].cbegin(), run.prefixVerdicts[file].cend(),
                      [&](const PrefixVerdict& v) { return v.target == unsure->target; }) >= 8) {
      throw FileError(QStringLiteral("Compare partial copy"), unsure->target,
                      QStringLiteral("the file keeps changing"));
    }
    const std::optional<PrefixVerdict> verdict =
        co_await comparePrefix(run, unsure->target, unsure->offset, file);
    if (!verdict) {
      endCancelled(run, true);
      co_return false;
    }
    run.prefixVerdicts[file].append(*verdict);
  }
  const FilePlan& plan = planned.plan;
  const std::optional<FilePlan>& backupPlan = planned.backupPlan;

  const bool backupRefused = backupPlan && backupPlan->action == Action::resumeRefused;
  if (plan.action == Action::resumeRefused || backupRefused) {
    endFailed(run,
              (plan.action == Action::resumeRefused ? QString() : transfer::backupPrefix) +
                  QStringLiteral(
                      "Resume blocked: source file changed since partial copy (safety check)."),
              true);
    co_return false;
  }
  if (endedOnDifferentFile(run, file, planned)) {
    co_return false;
  }
  // The copies that are this file's: written now, or found complete (those a verified run found
  // are verified already).
  const FoundCopies found = foundCopies(run, file, planned);
  QList<CopyToVerify> copies;
  if (isVerifiable(plan) && !found.main) {
    copies.append({plan.target, false, plan.action == Action::copy});
  }
  if (backupPlan && isVerifiable(*backupPlan) && !found.backup) {
    copies.append({backupPlan->target, true, backupPlan->action == Action::copy});
  }
  if (copies.isEmpty() && !found.any()) {  // an existing file kept wherever the file goes
    ++run.report.skippedFiles;
    countFile(*job, file);
    run.tick(*this, true);
    co_return true;
  }

  if (planned.copy) {
    if (job->status != TransferStatus::paused) {
      // A pause asked for while the pool went ahead keeps its phase until the job goes on.
      job->phase = phase::copying;
    }
    // The file counts once: for what its targets already hold (partial copies continued), then
    // for what the copy writes. What priming credited for it is taken back first, which matters
    // when the file is copied anew (under a free name, or over another file).
    qint64 start = std::numeric_limits<qint64>::max();
    if (planned.mainTarget >= 0) {
      start = plan.offset;
    }
    if (planned.backupTarget >= 0) {
      start = std::min(start, backupPlan->offset);
    }
    job->copiedBytes += start - run.credited.take(file);
    startInFlight(run, planned, file);
    co_await copyFileWithProgress(run, planned);
    for (qsizetype k = 0; k < run.inFlightTargets.size(); ++k) {
      run.report.writtenBytes += planned.copy->writtenTo(k);
    }
    if (!planned.copy->isComplete()) {
      reportInFlight(run);
      endCancelled(run, true);
      co_return false;
    }
    for (qsizetype k = 0; k < run.inFlightTargets.size(); ++k) {
      run.context.writtenIdentities.insert(planned.copy->targetIdentity(k));
      run.backupContext.writtenIdentities.insert(planned.copy->targetIdentity(k));
    }
    run.inFlight.reset();
    run.inFlightTargets.clear();
    if (!planned.copy->timeError().isEmpty() && !run.timeWarningGiven) {
      run.timeWarningGiven = true;
      qWarning().noquote() << "Copies keep their own modification time:"
                           << planned.copy->timeError();
    }
    // The counts tell what became of the destination's copy.
    if (planned.mainTarget < 0) {
      ++run.report.skippedFiles;
    } else if (plan.offset > 0) {
      ++run.report.continuedFiles;
    } else if (plan.renamed) {
      ++run.report.renamedFiles;
    } else {
      ++run.report.copiedFiles;
    }
    // A cancel asked for while the pool went ahead came after the files it handled ahead: those
    // are counted as they are, and the request ends the job after the last of them.
    if (run.ahead.isEmpty() && isCancelRequested(*job)) {
      endCancelled(run, true);
      co_return false;
    }
  } else {
    ++run.report.skippedFiles;
  }

  QString digest;
  bool readNow = false;  // some copy of the file was read back in this run
  if (job->request.verifyCopies && !copies.isEmpty()) {
    job->phase = phase::verifying;
    notifyAndSave(*job, true);
    const Verification verified = co_await verifyCopies(run, copies, file);
    if (!verified.digest) {
      if (isCancelRequested(*job)) {
        endCancelled(run, true);
      } else {
        QString message = job->errorMessage.value_or(
            QStringLiteral("Verification failed: copied file does not match source"));
        if (verified.differing >= 0 && copies[verified.differing].written) {
          const QString target = copies[verified.differing].target;
          const QString setAside = co_await setAsideFailedCopy(target);
          message += setAside;
        }
        endFailed(run, message, true);
      }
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
  // Recorded unless every copy was found with its verified record.
  if ((isVerifiable(plan) || found.main) && (readNow || !job->request.verifyCopies)) {
    const bool withBackup = backupPlan && (isVerifiable(*backupPlan) || found.backup);
    recordImport(run, index, plan.target, withBackup ? backupPlan->target : QString(), digest);
  }
  countFile(*job, file);
  run.tick(*this, true);
  co_return true;
}

void TransferEngine::startInFlight(Run& run, const PlannedFile& planned, const QString& file) {
  // In the order of the copy's targets: the destination's first.
  run.inFlight = planned.copy;
  run.inFlightTargets.clear();
  if (planned.mainTarget >= 0) {
    run.inFlightTargets.append(
        {planned.plan.target, file, planned.plan.offset, planned.plan.sourceLength});
  }
  if (planned.backupTarget >= 0) {
    run.inFlightTargets.append({planned.backupPlan->target, file, planned.backupPlan->offset,
                                planned.backupPlan->sourceLength});
  }
}

}  // namespace corvanta
