// The file-level steps of a run: the duplicate decision, free names, the resume check and the
// priming of a resumed run, the chunked copy, and verification by SHA-256.

#include "platform/async_fs.h"
#include "platform/file_ops.h"
#include "platform/io_pool.h"
#include "services/chunked_copy.h"
#include "services/transfer_engine_internal.h"

namespace corvanta {

using fileops::FileStat;

bool TransferEngine::isPartialCopyOf(const QString& target, qint64 targetLength,
                                     const QString& source, qint64 sourceLength) {
  // A shorter file counts as an interrupted copy of this source only when it holds the source's
  // first bytes: another file of the same name (a reset camera counter, a second camera) must never
  // be continued with this source's tail.
  if (targetLength < 1 || targetLength >= sourceLength) {
    return false;
  }
  try {
    return fileops::startsEqual(target, source, targetLength);
  } catch (const std::exception&) {
    return false;
  }
}

TransferEngine::DuplicateDecision TransferEngine::resolveDuplicateForResume(
    DuplicateAction action, const QString& destination, qint64 sourceLength,
    const QString& source) {
  const FileStat existing = fileops::statPath(destination);
  if (!existing.isFile) {
    return {destination, existing, false};
  }
  if (action == DuplicateAction::overwrite) {
    return {destination, existing, false};
  }
  if (isPartialCopyOf(destination, existing.size, source, sourceLength)) {
    return {destination, existing, true};
  }
  if (action == DuplicateAction::rename) {
    return {nextAvailableName(destination), FileStat{}, false};  // free when it was chosen
  }
  return {std::nullopt, existing, false};
}

QString TransferEngine::nextAvailableName(const QString& path) {
  const QString folder = dirname(path);
  const QString base = basenameWithoutExt(path);
  const QString ext = extension(path);
  for (qint64 n = 1;; ++n) {
    const QString candidate =
        joinPath(folder, base + QStringLiteral(" (") + QString::number(n) + u')' + ext);
    if (!fileops::statPath(candidate).exists) {
      return candidate;
    }
  }
}

bool TransferEngine::canResumePartial(const QString& partial, const QString& source) {
  const FileStat sourceInfo = fileops::statPath(source);
  const FileStat partialInfo = fileops::statPath(partial);
  if (!sourceInfo.exists || !partialInfo.exists) {
    return false;
  }
  return sourceInfo.modifiedUs <= partialInfo.modifiedUs + transfer::resumeToleranceUs;
}

TransferEngine::FilePlan TransferEngine::planFile(const TransferJob& job, const QString& source) {
  using Action = FilePlan::Action;
  const QString destination = toStyleSeparators(buildSortedDestinationPath(job, source));
  const QString folder = dirname(destination);
  if (!folder.isEmpty()) {
    fileops::makeDirs(folder);
  }
  const qint64 sourceLength = fileops::fileLength(source);
  const DuplicateDecision decision =
      resolveDuplicateForResume(job.duplicateAction, destination, sourceLength, source);
  if (!decision.target) {
    return {Action::skip, destination, 0};
  }
  const QString& target = *decision.target;
  const FileStat& existing = decision.existing;
  // Never open the source itself for writing (a destination equal to the source folder): the
  // file is already where it belongs.
  if (existing.exists && fileops::sameFile(target, source)) {
    return {Action::alreadyCopied, target, 0};
  }
  if (job.duplicateAction == DuplicateAction::overwrite || !existing.exists) {
    return {Action::copy, target, 0};
  }
  if (decision.partial) {
    if (!canResumePartial(target, source)) {
      return {Action::resumeRefused, target, 0};
    }
    return {Action::copy, target, existing.size};
  }
  if (existing.size == sourceLength) {
    return {Action::alreadyCopied, target, 0};
  }
  return {Action::copy, target, 0};
}

QCoro::Task<void> TransferEngine::primeResumeProgress(Run& run) {
  const JobPtr job = run.job;
  // Looked up at each use: the map may change while the priming waits.
  m_countedFiles[job->id].clear();
  qint64 bytes = 0;
  qint64 count = 0;
  const TransferJob snapshot = *job;
  auto publish = [&] {
    job->copiedBytes = bytes;
    job->copiedFiles = count;
    job->progress = job->totalBytes != 0 ? double(bytes) / double(job->totalBytes) : 0.0;
  };
  // What each file's destination holds, read in batches; cancel and pause are still looked at
  // before every file.
  struct Credit {
    bool complete = false;
    qint64 bytes = 0;
  };
  for (qsizetype start = 0; start < run.files.size(); start += transfer::publishEveryFiles) {
    const QStringList batch = run.files.mid(start, transfer::publishEveryFiles);
    auto work = [snapshot, batch] {
      QList<Credit> credits;
      for (const QString& source : batch) {
        Credit credit;
        const FileStat sourceInfo = fileops::statPath(source);
        if (sourceInfo.isFile && snapshot.duplicateAction != DuplicateAction::overwrite) {
          const QString destination =
              toStyleSeparators(buildSortedDestinationPath(snapshot, source));
          const FileStat existing = fileops::statPath(destination);
          if (existing.isFile && existing.size > 0) {
            if (existing.size >= sourceInfo.size) {
              credit = {true, sourceInfo.size};
            } else if (isPartialCopyOf(destination, existing.size, source, sourceInfo.size)) {
              credit = {false, existing.size};
            }
          }
        }
        credits.append(credit);
      }
      return credits;
    };
    const QList<Credit> credits = co_await onIoPool(work);
    for (qsizetype k = 0; k < credits.size(); ++k) {
      if (isCancelRequested(*job)) {
        co_return;
      }
      co_await waitIfPaused(job);
      const Credit& credit = credits[k];
      bytes += credit.bytes;
      if (credit.complete) {
        m_countedFiles[job->id].insert(batch[k]);
        ++count;
      }
      if ((start + k) % transfer::publishEveryFiles == 0) {
        publish();
        notifyAndSave(true);
      }
    }
  }
  publish();
}

QList<TransferEngine::PlannedFile> TransferEngine::planAndCopy(
    const TransferJob& job, const QStringList& files, qsizetype index, qsizetype& prefetched,
    const std::atomic<bool>& stop, const Clock& clock) {
  // The file at `index`, then, while the trip lasts and nothing is asked of the job, the next
  // ones: each is planned when the one before it is done, so the plan sees what the run wrote
  // before it, as on the event loop. Ahead only without verification (each copy is verified
  // before the next begins), and only after a file that is done here.
  const ChunkedCopy::Budget budget(stop, clock, transfer::poolTripMs);
  QList<PlannedFile> planned;
  for (qsizetype i = index; i < files.size(); ++i) {
    if (i > index && (budget.exhausted() || planned.size() >= transfer::maxFilesAhead)) {
      break;
    }
    PlannedFile next;
    try {
      next.plan = planFile(job, files[i]);
      if (next.plan.action == FilePlan::Action::copy) {
        // While files are copied, the device fetches the next small ones meanwhile, several at
        // once: each then comes from the cache instead of costing a wait for the device. (Not
        // while files are skipped: their bytes are never needed.)
        for (prefetched = std::max(prefetched, i + 1);
             prefetched < std::min(files.size(), i + 1 + transfer::prefetchFiles); ++prefetched) {
          fileops::prefetchSmallFile(files[prefetched], ChunkedCopy::chunkSize);
        }
        next.copy = std::make_shared<ChunkedCopy>(files[i], next.plan.target, next.plan.offset,
                                                  job.verifyCopies);
        next.moved = next.copy->copySome(budget);
      }
    } catch (...) {
      next.error = std::current_exception();
    }
    planned.append(next);
    const bool done = !next.error && next.plan.action != FilePlan::Action::resumeRefused &&
                      (!next.copy || next.copy->isComplete());
    if (!done || job.verifyCopies) {
      break;
    }
  }
  return planned;
}

QCoro::Task<void> TransferEngine::copyFileWithProgress(Run& run,
                                                       const std::shared_ptr<ChunkedCopy>& copy,
                                                       qint64 alreadyMoved) {
  const JobPtr job = run.job;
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
    const qint64 count = co_await onIoPool(work);
    job->copiedBytes += count;
    if (count > 0) {
      run.tick(*this, false);
    }
  }
  if (!copy->isComplete()) {
    // Cancelled: the target keeps what was written, for a later run to continue.
    auto close = [copy] { copy->close(); };
    co_await onIoPool(close);
  }
}

QCoro::Task<std::optional<QString>> TransferEngine::hashFile(const JobPtr& job, const QString& file,
                                                             bool fromDevice) {
  auto work = [file, fromDevice] {
    fileops::FileHandle handle(file, fileops::FileHandle::Mode::read);
    if (fromDevice) {
      // What the destination really holds, not pages still waiting in memory; read past the
      // cache where the file system allows it, which spares copying every page.
      handle.syncToDevice();
      handle.readPastCache();
    }
    QString digest = fileops::sha256OfFile(handle);
    handle.close();
    return digest;
  };
  QString digest = co_await onIoPool(work);
  if (isCancelRequested(*job)) {
    co_return std::nullopt;
  }
  co_await waitIfPaused(job);
  co_return digest;
}

QCoro::Task<bool> TransferEngine::verifyFilePair(Run& run, const QString& target,
                                                 const QString& source) {
  const JobPtr job = run.job;
  if (isCancelRequested(*job)) {
    co_return false;
  }
  co_await waitIfPaused(job);
  try {
    auto lengths = [source, target] {
      return std::make_pair(fileops::fileLength(source), fileops::fileLength(target));
    };
    const auto [sourceLength, targetLength] = co_await onIoPool(lengths);
    if (sourceLength != targetLength) {
      job->errorMessage = QStringLiteral("Verification failed: file sizes do not match");
      co_return false;
    }
    // The copy goes to the device while the source is hashed; the flush before the read-back
    // then finds little left to do. Nothing waits for this one.
    auto flush = [target] {
      try {
        fileops::FileHandle(target, fileops::FileHandle::Mode::read).flushToDevice();
      } catch (const std::exception&) {
        // The read-back's own flush reports what fails.
      }
    };
    ioPool().start(flush);
    const std::optional<QString> sourceDigest = co_await hashFile(job, source, false);
    if (!sourceDigest) {
      co_return false;
    }
    const std::optional<QString> targetDigest = co_await hashFile(job, target, true);
    if (!targetDigest) {
      co_return false;
    }
    if (*sourceDigest == *targetDigest) {
      co_return true;
    }
    job->errorMessage = QStringLiteral("Verification failed: copied file does not match source");
  } catch (const std::exception&) {
    job->errorMessage = QStringLiteral("Verification failed");
  }
  co_return false;
}

}  // namespace corvanta
