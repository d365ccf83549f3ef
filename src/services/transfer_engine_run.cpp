// The execution of one job: listing and filtering the source, measuring, priming a resumed run,
// then each file in turn, ending the job completed, failed or cancelled.

#include "platform/async_fs.h"
#include "platform/file_ops.h"
#include "platform/io_pool.h"
#include "services/chunked_copy.h"
#include "services/transfer_engine_internal.h"

#include <QDebug>
#include <QRegularExpression>

namespace corvanta {

namespace {

// Trims and lower-cases the entries, drops blank ones and keeps the first of equal ones. The dot
// is added before the duplicate test, so " JPG", ".jpg" and "" give just ".jpg" as extensions.
QStringList normaliseList(const QStringList& entries, bool asExtensions) {
  QStringList normalised;
  for (const QString& entry : entries) {
    QString value = entry.trimmed().toLower();
    if (value.isEmpty()) {
      continue;
    }
    if (asExtensions && !value.startsWith(u'.')) {
      value.prepend(u'.');
    }
    if (!normalised.contains(value)) {
      normalised.append(value);
    }
  }
  return normalised;
}

}  // namespace

QStringList TransferEngine::normaliseExtensions(const QStringList& extensions) {
  return normaliseList(extensions, true);
}

QStringList TransferEngine::normaliseFolders(const QStringList& folders) {
  return normaliseList(folders, false);
}

bool TransferEngine::passesFilters(const TransferJob& job, const QString& file) {
  if (!job.excludeFolders.isEmpty()) {
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList segments =
        relativePath(file, job.source).split(separators, Qt::SkipEmptyParts);
    // Stops before the last segment, which is the file's own name. For "DCIM/Cache/a.jpg" it looks
    // at "dcim" and "cache", so a folder is excluded at any depth, but only by its whole name.
    // Both filter lists must already be in lower case, as normaliseList leaves them.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
      if (job.excludeFolders.contains(segments[i].toLower())) {
        return false;
      }
    }
  }
  if (!job.includeExtensions.isEmpty()) {
    return job.includeExtensions.contains(extension(file).toLower());
  }
  return true;
}

QString TransferEngine::prettyError(const QString& errorText) {
  // The first row found in the text wins, so the order of the rows matters, and the left column
  // must be in lower case because the text is lowered first. "The process cannot access the file
  // because it is being used by another process" stops at "being used" and gives "File is
  // currently in use", before the last row is reached.
  static const std::pair<const char*, const char*> table[] = {
      {"verification failed", "Verification failed"},
      {"no space", "Drive is full"},
      {"disk", "Drive is full"},
      {"space", "Drive is full"},
      {"permission", "Permission denied"},
      {"path not found", "Path not found"},
      {"cannot find the path", "Path not found"},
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
  // runJob compares the result with this same text to tell that no row matched; the two must stay
  // equal.
  return QStringLiteral("Transfer error occurred");
}

// Counts a file once per run. primeResumeProgress enters the files it finds complete into the same
// set, so if it counted 40, handling those again leaves copiedFiles at 40 and the next new file
// makes it 41.
void TransferEngine::countFile(TransferJob& job, const QString& file) {
  QSet<QString>& counted = m_countedFiles[job.id];
  if (!counted.contains(file)) {
    counted.insert(file);
    ++job.copiedFiles;
  }
}

// Callers pass forcedTick as false until runJob has started run.progress and true after that.
// Before the start, the change is announced directly instead of through the progress tick.
void TransferEngine::endCancelled(Run& run, bool forcedTick) {
  run.job->status = TransferStatus::cancelled;
  run.job->phase = phase::cancelled;
  run.job->errorMessage = transfer::cancelledMessage;
  if (forcedTick) {
    run.tick(*this, true);
  } else {
    notifyAndSave();
  }
}

void TransferEngine::endFailed(Run& run, const QString& message, bool forcedTick) {
  run.job->status = TransferStatus::failed;
  run.job->phase = phase::failed;
  run.job->errorMessage = message;
  if (forcedTick) {
    run.tick(*this, true);
  } else {
    notifyAndSave();
  }
}

// The job pointer is taken by reference and used again after each wait, so the caller's pointer
// must stay alive until the task ends.
QCoro::Task<void> TransferEngine::runJob(const JobPtr& job) {
  Run run{job, {}, TransferProgress(*m_clock)};
  job->errorMessage.reset();
  job->status = TransferStatus::running;
  job->phase = phase::scanning;
  job->totalFiles = job->copiedFiles = job->verifiedFiles = 0;
  job->totalBytes = job->copiedBytes = 0;
  job->progress = job->speedBytesPerSec = 0.0;
  job->etaSeconds.reset();
  notifyAndSave();

  if (!co_await asyncfs::dirExists(job->source)) {
    endFailed(run, QStringLiteral("Source folder not found"), false);
    co_return;
  }
  // Measuring needs the list of files, so the listing runs first. Either step has already ended
  // the job when it returns false, and nothing is left to do here.
  if (!co_await listSource(run) || !co_await measure(run)) {
    co_return;
  }
  co_await primeResumeProgress(run);  // a cancel stops it; the first file's check then ends the job
  notifyAndSave();

  // Comes after the priming because that sets copiedBytes to what the destination already holds.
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
    } catch (const std::exception& error) {
      const QString text = QString::fromUtf8(error.what());
      qWarning().noquote() << "TRANSFER ERROR:" << text;
      const QString message = prettyError(text);
      // When no friendlier message was found, the exception's own text is kept, as it says more
      // than the general one.
      failure = message == QStringLiteral("Transfer error occurred") ? text : message;
    }
    if (failure) {
      endFailed(run, *failure, true);
      co_return;
    }
    // False means handleFile has already set the job's final status and message.
    if (!goOn) {
      co_return;
    }
  }

  // Set outright, since the byte counts need not lead there: with no files, or only empty ones,
  // totalBytes is 0 and the priming leaves progress at 0.0.
  job->progress = 1.0;
  job->etaSeconds = 0;
  job->phase = job->verifyCopies ? phase::completedVerified : phase::completed;
  job->status = TransferStatus::completed;
  notifyAndSave();
}

QCoro::Task<bool> TransferEngine::listSource(Run& run) {
  const JobPtr job = run.job;
  asyncfs::AsyncFileLister lister(job->source);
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
    // An empty batch is the sign that the listing is finished.
    if (batch.isEmpty()) {
      co_return true;
    }
    // as_const keeps the loop from detaching the shared Qt list. A cancel is looked at before each
    // file, but a pause has no effect until the measuring.
    for (const QString& file : std::as_const(batch)) {
      if (isCancelRequested(*job)) {
        endCancelled(run, false);
        co_return false;
      }
      if (passesFilters(*job, file)) {
        run.files.append(file);
      }
    }
  }
}

namespace {
// The lengths of the files, 0 for one that cannot be read, in one trip to the pool.
QCoro::Task<QList<qint64>> lengthsOf(const QStringList& files) {
  auto work = [files] {
    QList<qint64> lengths;
    lengths.reserve(files.size());
    for (const QString& file : files) {
      const fileops::FileStat info = fileops::statPath(file);
      // A file that cannot be read still gets an entry, because measure finds lengths by position
      // and a gap would shift those after it.
      lengths.append(info.exists ? info.size : 0);
    }
    return lengths;
  };
  co_return co_await onIoPool(work);
}
}  // namespace

QCoro::Task<bool> TransferEngine::measure(Run& run) {
  const JobPtr job = run.job;
  job->totalFiles = run.files.size();
  notifyAndSave();
  qint64 sum = 0;
  // Lengths are read a publication interval at a time, one trip to the pool each; the cancel and
  // pause checks still come before every file.
  QList<qint64> lengths;
  for (qsizetype i = 0; i < run.files.size(); ++i) {
    // Position within the current batch of 60: file 130 is entry 10 of the batch read at file 120.
    const qsizetype inBatch = i % transfer::publishEveryFiles;
    if (inBatch == 0) {
      const QStringList batch = run.files.mid(i, transfer::publishEveryFiles);
      lengths = co_await lengthsOf(batch);
    }
    if (isCancelRequested(*job)) {
      endCancelled(run, false);
      co_return false;
    }
    co_await waitIfPaused(job);
    sum += lengths[inBatch];
    if (inBatch == 0) {
      // Published at the first file of a batch, with that file included, so at index 60 the total
      // covers 61 files. The assignment after the loop adds the rest of the last batch.
      job->totalBytes = sum;
      notifyAndSave(true);
    }
  }
  job->totalBytes = sum;
  co_return true;
}

// Returns true to go on with the next file and false once it has ended the job itself; what it
// throws is turned into a failure by runJob.
QCoro::Task<bool> TransferEngine::handleFile(Run& run, qsizetype index) {
  const JobPtr job = run.job;
  const QString file = run.files[index];
  // The plan and the copy in one trip to the pool, which goes on with the next files while they
  // are quick (see `planAndCopy`). The cancel and pause checks before the first chunk are those
  // of this file, made just before; the pool looks at them again before every chunk.
  if (run.ahead.isEmpty()) {
    // The pool works on a copy, as the event loop may change the job meanwhile. The lambda is
    // mutable because planAndCopy advances its own copy of prefetched, which is handed back with
    // the plans and stored in the run.
    const TransferJob snapshot = *job;
    auto work = [snapshot, files = run.files, index, prefetched = run.prefetched, stop = m_stopFlag,
                 clock = m_clock]() mutable {
      QList<PlannedFile> planned = planAndCopy(snapshot, files, index, prefetched, *stop, *clock);
      return std::make_pair(planned, prefetched);
    };
    auto [planned, prefetched] = co_await onIoPool(work);
    run.ahead = std::move(planned);
    run.prefetched = prefetched;
  }
  // Relies on runJob calling with consecutive indexes. If a trip at file 5 brings back 5, 6 and 7,
  // the calls for 6 and 7 take theirs from the list and file 8 starts a new trip. A trip returns
  // at least the file at index, so the list is not empty here.
  const PlannedFile planned = run.ahead.takeFirst();
  // An error met while working ahead is raised only when its file's turn comes, after the files
  // before it were counted.
  if (planned.error) {
    std::rethrow_exception(planned.error);
  }
  const FilePlan& plan = planned.plan;

  switch (plan.action) {
    case FilePlan::Action::skip:
      // Returns before the verification: the file kept at the destination need not match the
      // source.
      countFile(*job, file);
      run.tick(*this, true);
      co_return true;
    case FilePlan::Action::resumeRefused:
      endFailed(run,
                QStringLiteral(
                    "Resume blocked: source file changed since partial copy (safety check)."),
                true);
      co_return false;
    case FilePlan::Action::copy:
      job->phase = phase::copying;
      // Adds the bytes the trip already copied, then copies what is left. It also returns early on
      // a cancel, hence the check that follows.
      co_await copyFileWithProgress(run, planned.copy, planned.moved);
      if (isCancelRequested(*job)) {
        endCancelled(run, true);
        co_return false;
      }
      break;
    // Goes on to the verification like a fresh copy, since the plan did not compare the whole
    // content.
    case FilePlan::Action::alreadyCopied:
      break;
  }

  if (job->verifyCopies) {
    job->phase = phase::verifying;
    notifyAndSave(true);
    if (!co_await verifyFilePair(run, plan.target, file)) {
      // verifyFilePair returns false for a cancel as well as for a mismatch, so the cancel is
      // ruled out before the job is marked failed.
      if (isCancelRequested(*job)) {
        endCancelled(run, true);
      } else {
        endFailed(run,
                  job->errorMessage.value_or(
                      QStringLiteral("Verification failed: copied file does not match source")),
                  true);
      }
      co_return false;
    }
    ++job->verifiedFiles;
  }
  countFile(*job, file);
  run.tick(*this, true);
  co_return true;
}

}  // namespace corvanta
