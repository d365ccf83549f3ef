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
      {"cannot find the file", "Path not found"},       // Windows' words for a missing file
      {"file not found", "Path not found"},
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

QCoro::Task<TransferEngine::Room> TransferEngine::destinationWithoutRoom(Run& run) {
  const JobPtr job = run.job;
  // Overwriting frees the old copies' room as it goes; what that frees is not known in advance,
  // so such a job is never stopped on a guess.
  if (job->request.duplicateAction == DuplicateAction::overwrite) {
    co_return Room::enough;
  }
  // What each side still lacks: the files' bytes, less what priming found there.
  QStringList folders;
  QList<qint64> needed;
  for (const Side& side : std::as_const(run.sides)) {
    folders.append(side.destination);
    needed.append(job->totalBytes - side.credited);
  }
  struct Free {
    QList<std::optional<qint64>> bySide;
    bool shared = false;  // the first two sides take the same file system's room
  };
  auto look = [folders] {
    Free free;
    for (const QString& folder : folders) {
      free.bySide.append(file_ops::freeBytes(folder));
    }
    free.shared = folders.size() > 1 && file_ops::onOneFileSystem(folders[0], folders[1]);
    return free;
  };
  const Free free = co_await onIoPool(look);
  auto lacks = [&](qsizetype side, qint64 bytes) {
    return bytes > 0 && free.bySide[side] && *free.bySide[side] < bytes;
  };
  if (lacks(0, needed[0])) {
    qWarning().noquote() << "TRANSFER ERROR: the destination" << folders[0] << "has"
                         << *free.bySide[0] << "bytes free," << needed[0] << "needed";
    co_return Room::destinationFull;
  }
  if (free.shared) {
    const qint64 both = std::max<qint64>(needed[0], 0) + std::max<qint64>(needed[1], 0);
    if (lacks(0, both)) {
      qWarning().noquote() << "TRANSFER ERROR: the destination" << folders[0]
                           << "and the backup destination" << folders[1] << "share one drive with"
                           << *free.bySide[0] << "bytes free," << both << "needed";
      co_return Room::destinationFull;
    }
  }
  for (qsizetype side = 1; side < run.sides.size(); ++side) {
    if (lacks(side, needed[side])) {
      qWarning().noquote() << "TRANSFER ERROR: the backup destination" << folders[side] << "has"
                           << *free.bySide[side] << "bytes free," << needed[side] << "needed";
      co_return Room::backupFull;
    }
  }
  co_return Room::enough;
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

QCoro::Task<bool> TransferEngine::addBackupSide(Run& run) {
  const JobPtr job = run.job;
  Side backup{job->request.backupDestination, run.sides.first().context, 0, true};
  // Both copies of a file in one folder would be one file: the second would be written over the
  // first or under a free name beside it.
  auto look = [destination = job->request.destination, second = backup.destination] {
    const file_ops::FileStat main = file_ops::statPath(destination);
    const file_ops::FileStat other = file_ops::statPath(second);
    const bool same =
        QDir::cleanPath(QDir(destination).absolutePath()) ==
            QDir::cleanPath(QDir(second).absolutePath()) ||
        (main.isDir && other.isDir &&
         file_ops::fileIdentity(destination, main) == file_ops::fileIdentity(second, other));
    return std::make_pair(same, file_ops::modifiedTimeGranularityUs(second));
  };
  const auto [same, granularity] = co_await onIoPool(look);
  if (same) {
    endFailed(run, backup.messagePrefix() + QStringLiteral("the same folder as the destination"),
              false);
    co_return false;
  }
  backup.context.timeGranularityUs = granularity;
  run.sides.append(backup);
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
  run.startedAtMs = m_clock->nowMilliseconds();
  co_await executeRun(run);
  if (job->request.writeManifests) {
    co_await writeManifests(run);
  }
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
    // The reports are named with the job's row, which its records have made by now.
    QStringList reports;
    for (const QString& written : std::as_const(run.report.manifests)) {
      if (written.endsWith(QLatin1String(".pdf"))) {
        reports.append(written);
      }
    }
    if (!reports.isEmpty()) {
      auto keep = [history = m_history, id = job->id + m_historyJobSuffix, reports] {
        return history->recordReports(id, reports);
      };
      co_await onIoPool(keep);
    }
  }
}

QCoro::Task<void> TransferEngine::executeRun(Run& run) {
  const JobPtr job = run.job;
  // A job that had copied something before (it comes back after an interruption) may find its own
  // finished copies at the destination.
  Side destination{job->request.destination};
  destination.context.resumedRun =
      job->request.continuesEarlierRun || job->copiedBytes > 0 || job->copiedFiles > 0;
  destination.context.verifyCopies = job->request.verifyCopies;
  run.sides = {destination};
  m_runReports.remove(job->id);
  job->errorMessage.reset();
  job->status = TransferStatus::running;
  job->phase = phase::scanning;
  job->totalFiles = job->copiedFiles = job->verifiedFiles = 0;
  job->totalBytes = job->copiedBytes = 0;
  job->progress = job->speedBytesPerSec = 0.0;
  job->etaSeconds.reset();
  notifyAndSave(*job);
  if (!co_await prepareRun(run) || !co_await copyFiles(run)) {
    co_return;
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

QCoro::Task<bool> TransferEngine::prepareRun(Run& run) {
  const JobPtr job = run.job;
  if (!co_await async_fs::dirExists(job->request.source)) {
    endFailed(run, QStringLiteral("Source folder not found"), false);
    co_return false;
  }
  if (!job->request.backupDestination.isEmpty() && !co_await backupOffSource(run)) {
    co_return false;
  }
  if (m_history) {
    auto identify = [source = job->request.source] { return volumes::identityOf(source); };
    run.volume = co_await onIoPool(identify);
    run.history.emplace(
        m_history,
        ImportedJob{job->id + m_historyJobSuffix, job->request.source, job->request.destination,
                    run.volume.id, run.volume.label, job->request.fileNameTemplate},
        run.volume);
    run.sinceHistoryFlush.start();
  }
  if (!co_await listSource(run)) {
    co_return false;
  }
  if (!co_await leaveOutImported(run)) {
    co_return false;
  }
  if (!co_await measure(run)) {
    co_return false;
  }
  co_await noteRecordedFiles(run);
  if (capture_dates::isUsedBy(*job) && !co_await readCaptureDates(run)) {
    co_return false;
  }
  if (!co_await nameCopies(run)) {
    co_return false;
  }
  // A copy keeps its source's modification time as finely as the destination keeps times.
  auto granularity = [destination = job->request.destination] {
    return file_ops::modifiedTimeGranularityUs(destination);
  };
  run.sides.first().context.timeGranularityUs = co_await onIoPool(granularity);
  if (!job->request.backupDestination.isEmpty() && !co_await addBackupSide(run)) {
    co_return false;
  }
  co_await primeResumeProgress(run);  // a cancel stops it; the first file's check then ends the job
  notifyAndSave(*job);
  if (!isCancelRequested(*job)) {
    const Room room = co_await destinationWithoutRoom(run);
    if (room != Room::enough) {
      const QString& prefix = run.sides[room == Room::backupFull ? 1 : 0].messagePrefix();
      endFailed(run, prefix + QStringLiteral("Drive is full"), false);
      co_return false;
    }
    if (!run.files.isEmpty() && !co_await prepareRoots(run)) {
      co_return false;
    }
  }
  co_return true;
}

QCoro::Task<bool> TransferEngine::copyFiles(Run& run) {
  const JobPtr job = run.job;
  run.progress.start(job->copiedBytes);
  for (qsizetype i = 0; i < run.files.size(); ++i) {
    // A file handled ahead, in the trip to the pool of an earlier one, met its cancel and pause
    // checks there, before it was touched.
    if (run.ahead.isEmpty()) {
      if (isCancelRequested(*job)) {
        endCancelled(run, true);
        co_return false;
      }
      co_await waitIfPaused(job);
    }
    bool goOn = false;
    std::optional<QString> failure;
    try {
      goOn = co_await handleFile(run, i);
    } catch (const SideError& error) {
      reportInFlight(run);
      failure = error.prefix() + userMessageFor(error.inner());
    } catch (const std::exception& error) {
      reportInFlight(run);
      failure = userMessageFor(std::current_exception());
    }
    if (failure) {
      // A folder gone under the copy names itself, not what it took with it.
      const std::optional<QString> missing = co_await missingRoot(run);
      endFailed(run, missing.value_or(*failure), true);
      co_return false;
    }
    if (!goOn) {
      co_return false;
    }
  }
  co_return true;
}

QCoro::Task<bool> TransferEngine::listSource(Run& run) {
  const JobPtr job = run.job;
  async_fs::AsyncFileLister lister(job->request.source);
  job_filters::Selection selection(job->request);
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
      run.report.missingFiles = selection.missing();
      co_return true;
    }
    const bool capture = capture_dates::isUsedBy(*job);
    for (const QString& file : std::as_const(batch)) {
      if (isCancelRequested(*job)) {
        endCancelled(run, false);
        co_return false;
      }
      if (selection.keeps(file) && job_filters::passes(job->request, file)) {
        run.files.append({file});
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
  QList<SourceFile> kept;
  for (qsizetype start = 0; start < run.files.size(); start += batchSize) {
    if (isCancelRequested(*job)) {
      endCancelled(run, false);
      co_return false;
    }
    co_await waitIfPaused(job);
    const QList<SourceFile> files = run.files.mid(start, batchSize);
    const QStringList batch = pathsOf(files);
    auto lookUp = [batch, history = m_history, volume = run.volume] {
      return history->holdsFiles(volume, batch);
    };
    const QList<bool> imported = co_await onIoPool(lookUp);
    for (qsizetype i = 0; i < batch.size(); ++i) {
      if (imported[i]) {
        ++run.report.alreadyImportedFiles;
      } else {
        kept.append(files[i]);
      }
    }
  }
  run.files = kept;
  co_return true;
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
      const QStringList batch = pathsOf(run.files.mid(i, transfer::publishEveryFiles));
      stats = co_await statsOf(batch);
    }
    if (isCancelRequested(*job)) {
      endCancelled(run, false);
      co_return false;
    }
    co_await waitIfPaused(job);
    const file_ops::FileStat info = stats[inBatch];
    run.files[i].stat = info;
    sum += info.exists ? info.size : 0;  // a length that cannot be read adds nothing
    if (info.isFile) {
      copy_plan::RunContext& context = run.sides.first().context;
      context.sourceIdentities.insert(file_ops::fileIdentity(run.files[i].path, info));
      context.sourceSignatures.insert(info.size, info.modifiedUs);
    }
    if (inBatch == 0) {
      job->totalBytes = sum;
      notifyAndSave(*job, true);
    }
  }
  job->totalBytes = sum;
  co_return true;
}

}  // namespace corvanta
