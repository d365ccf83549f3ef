// The file-level steps of a run: the duplicate decision, free names, the resume check and the
// priming of a resumed run, the chunked copy, and verification by SHA-256.

#include "platform/fs/async_fs.h"
#include "platform/fs/file_error.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "services/transfer/chunked_copy.h"
#include "services/transfer/transfer_engine_internal.h"

namespace corvanta {

using fileops::FileStat;

namespace {
QString candidateName(const QString& path, qint64 n) {
  return joinPath(dirname(path), basenameWithoutExt(path) + QStringLiteral(" (") +
                                     QString::number(n) + u')' + extension(path));
}
}  // namespace

const TransferEngine::PrefixVerdict* TransferEngine::knownVerdict(
    const QList<PrefixVerdict>& verdicts, const QString& target, qint64 length) {
  const PrefixVerdict* verdict = nullptr;  // the latest comparison of this target at this length
  for (const PrefixVerdict& known : verdicts) {
    if (known.target == target && known.targetLength == length) {
      verdict = &known;
    }
  }
  return verdict;
}

bool TransferEngine::isProtectedTarget(const QString& target, const FileStat& existing,
                                       const PlanContext& context) {
  // Never written to, whatever the action: another original of this job (a destination that
  // overlaps the source), a file this run wrote a moment ago (two sources with one target), and,
  // when the job runs again after an interruption, a finished copy of another of its sources.
  if (!existing.isFile) {
    return false;
  }
  const QString identity = fileops::fileIdentity(target, existing);
  return context.sourceIdentities.contains(identity) ||
         context.writtenIdentities.contains(identity) ||
         (context.resumedRun && context.hasSourceSignature(existing.size, existing.modifiedUs));
}

std::optional<TransferEngine::FilePlan> TransferEngine::partialCopyPlan(
    const QString& target, const FileStat& existing, const FileStat& source,
    const QList<PrefixVerdict>& verdicts) {
  // A shorter file counts as an interrupted copy of this source only when it holds the source's
  // first bytes: another file of the same name (a reset camera counter, a second camera) must never
  // be continued with this source's tail. An empty file holds no byte of anything: it is what an
  // interruption between creating the copy and writing its first byte leaves, and is written
  // from the start, never taken for the photo.
  using Action = FilePlan::Action;
  if (!existing.isFile || existing.size >= source.size) {
    return std::nullopt;
  }
  if (existing.size == 0) {
    return FilePlan{Action::copy, target, 0, false};
  }
  const PrefixVerdict* verdict = knownVerdict(verdicts, target, existing.size);
  if (!verdict) {
    return FilePlan{Action::checkPrefix, target, existing.size, false};
  }
  if (verdict->error) {
    throw std::runtime_error(verdict->error->toStdString());  // an error, never a decision
  }
  if (verdict->equal) {
    return FilePlan{Action::copy, target, existing.size, false};  // the resume check follows
  }
  return std::nullopt;
}

std::optional<TransferEngine::FilePlan> TransferEngine::earlierRunsCopy(
    const QString& destination, const FileStat& existing, const FileStat& source,
    const PlanContext& context, const QList<PrefixVerdict>& verdicts) {
  // What an earlier run of this job left of this file, under the layout's name or one of its free
  // names: its finished copy, or the partial copy it was writing when it stopped. A finished copy
  // has the source's length and, as finely as the destination keeps times, its modification time.
  // Where the time differs (the destination refused it, or the run stopped after the last byte and
  // before the time was set), the bytes decide. An empty file is taken only when nothing better
  // is found: it holds nothing of the photo.
  using Action = FilePlan::Action;
  FileStat candidate = existing;
  QString path = destination;
  std::optional<FilePlan> empty;
  for (qint64 n = 1; candidate.exists; ++n) {
    const QString identity = fileops::fileIdentity(path, candidate);
    if (candidate.isFile && !context.sourceIdentities.contains(identity) &&
        !context.writtenIdentities.contains(identity)) {
      if (candidate.size == source.size) {
        if (source.size == 0 || context.sameTime(candidate.modifiedUs, source.modifiedUs)) {
          return FilePlan{Action::alreadyCopied, path, 0, false};
        }
        const PrefixVerdict* verdict = knownVerdict(verdicts, path, candidate.size);
        if (!verdict) {
          return FilePlan{Action::checkPrefix, path, candidate.size, false};
        }
        if (verdict->error) {
          throw std::runtime_error(verdict->error->toStdString());  // an error, never a decision
        }
        if (verdict->equal) {
          return FilePlan{Action::alreadyCopied, path, 0, false};
        }
      } else if (auto partial = partialCopyPlan(path, candidate, source, verdicts)) {
        if (partial->action != Action::copy || partial->offset > 0) {
          return partial;
        }
        if (!empty) {
          empty = partial;
        }
      }
    }
    path = candidateName(destination, n);
    candidate = fileops::statPath(path);
  }
  return empty;
}

TransferEngine::FilePlan TransferEngine::resolveDuplicateForResume(
    DuplicateAction action, const QString& destination, const FileStat& source,
    const QString& sourceIdentity, const PlanContext& context,
    const QList<PrefixVerdict>& verdicts) {
  using Action = FilePlan::Action;
  const FileStat existing = fileops::statPath(destination);
  if (!existing.exists) {
    return {Action::copy, destination, 0, false};
  }
  // The source itself (a destination equal to the source folder): already where it belongs, and
  // never opened for writing.
  if (existing.isFile && fileops::fileIdentity(destination, existing) == sourceIdentity) {
    return {Action::alreadyCopied, destination, 0, false};
  }
  if (context.resumedRun) {
    if (auto earlier = earlierRunsCopy(destination, existing, source, context, verdicts)) {
      return *earlier;
    }
  }
  if (!existing.isFile) {
    // A folder (or any other entry) is never the copy, and never removed to make room for it.
    if (action == DuplicateAction::rename) {
      return {Action::copy, nextAvailableName(destination), 0, true};
    }
    throw FileError(QStringLiteral("Write copy"), destination,
                    QStringLiteral("an entry that is not a file has this name"));
  }
  if (isProtectedTarget(destination, existing, context)) {
    return {Action::copy, nextAvailableName(destination), 0, true};
  }
  if (action == DuplicateAction::overwrite) {
    return {Action::copy, destination, 0, false};
  }
  if (auto partial = partialCopyPlan(destination, existing, source, verdicts)) {
    return *partial;
  }
  if (action == DuplicateAction::rename) {
    return {Action::copy, nextAvailableName(destination), 0, true};
  }
  return {Action::skip, destination, 0, false};
}

QString TransferEngine::nextAvailableName(const QString& path) {
  for (qint64 n = 1;; ++n) {
    const QString candidate = candidateName(path, n);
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

TransferEngine::FilePlan TransferEngine::planFile(const TransferJob& job, const QString& source,
                                                  const PlanContext& context,
                                                  const QList<PrefixVerdict>& verdicts,
                                                  QSet<QString>& readyFolders) {
  using Action = FilePlan::Action;
  const QString destination = toStyleSeparators(buildSortedDestinationPath(job, source));
  const QString folder = dirname(destination);
  if (!folder.isEmpty() && !readyFolders.contains(folder)) {
    fileops::makeDirs(folder);
    readyFolders.insert(folder);
  }
  const FileStat sourceInfo = fileops::statPath(source);
  if (!sourceInfo.isFile) {
    fileops::fileLength(source);  // throws with the system's own reason
  }
  FilePlan plan =
      resolveDuplicateForResume(job.duplicateAction, destination, sourceInfo,
                                fileops::fileIdentity(source, sourceInfo), context, verdicts);
  if (plan.action == Action::copy && plan.offset > 0 && !canResumePartial(plan.target, source)) {
    plan = {Action::resumeRefused, plan.target, 0, false};
  }
  plan.sourceLength = sourceInfo.size;
  return plan;
}

// What priming credits for one source file: its whole length when its destination is complete,
// the destination's length when that may be a partial copy (compared before it is credited).
struct TransferEngine::Credit {
  bool complete = false;
  qint64 bytes = 0;
  QString partialTarget;  // set when the destination's first bytes are still to be compared
  // The comparison covers the whole source: equal bytes make the file complete.
  bool completeWhenEqual = false;
};

TransferEngine::Credit TransferEngine::creditFor(const TransferJob& job, const QString& source,
                                                 const FileStat& sourceInfo,
                                                 const PlanContext& context,
                                                 QHash<QString, bool>& folderExists) {
  using Action = FilePlan::Action;
  if (!sourceInfo.isFile) {
    return {};
  }
  const QString destination = toStyleSeparators(buildSortedDestinationPath(job, source));
  // Where the folder is missing, so are the file and its free names: a first import looks at each
  // folder once instead of at each file.
  const QString folder = dirname(destination);
  auto known = folderExists.constFind(folder);
  if (known == folderExists.constEnd()) {
    known = folderExists.insert(folder, folder.isEmpty() || fileops::dirExists(folder));
  }
  if (!*known) {
    return {};
  }
  const FileStat existing = fileops::statPath(destination);
  if (!existing.exists) {
    return {};
  }
  if (context.resumedRun) {
    if (const auto earlier = earlierRunsCopy(destination, existing, sourceInfo, context, {})) {
      if (earlier->action == Action::alreadyCopied) {
        return {true, sourceInfo.size, {}};
      }
      if (earlier->offset == 0) {
        return {};  // an empty file: written from the start
      }
      return {false, earlier->offset, earlier->target, earlier->offset == sourceInfo.size};
    }
  }
  // An empty destination is credited nothing: for a source with bytes it is written from the
  // start, and an empty source adds nothing.
  if (!existing.isFile || existing.size == 0 || job.duplicateAction == DuplicateAction::overwrite) {
    return {};
  }
  const bool itself =
      fileops::fileIdentity(destination, existing) == fileops::fileIdentity(source, sourceInfo);
  if (!itself && isProtectedTarget(destination, existing, context)) {
    return {};  // the copy goes to a free name
  }
  if (existing.size >= sourceInfo.size) {
    if (context.resumedRun && job.duplicateAction == DuplicateAction::rename && !itself) {
      return {};  // not this job's copy: it is copied under a free name
    }
    return {true, sourceInfo.size, {}};
  }
  return {false, existing.size, destination};
}

QCoro::Task<void> TransferEngine::primeResumeProgress(Run& run) {
  const JobPtr job = run.job;
  // Looked up at each use: the map may change while the priming waits.
  m_countedFiles[job->id].clear();
  qint64 bytes = 0;
  qint64 count = 0;
  const TransferJob snapshot = *job;
  const PlanContext context = run.context;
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
    auto work = [snapshot, batch, stats, context] {
      QList<Credit> credits;
      QHash<QString, bool> folderExists;
      for (qsizetype k = 0; k < batch.size(); ++k) {
        credits.append(creditFor(snapshot, batch[k], stats.value(k), context, folderExists));
      }
      return credits;
    };
    const QList<Credit> credits = co_await onIoPool(work);
    for (qsizetype k = 0; k < credits.size(); ++k) {
      if (isCancelRequested(*job)) {
        co_return;
      }
      co_await waitIfPaused(job);
      Credit credit = credits[k];
      if (!credit.partialTarget.isEmpty()) {
        // Compared once per run: the file's own step reuses the answer.
        const std::optional<PrefixVerdict> verdict =
            co_await comparePrefix(run, credit.partialTarget, credit.bytes, batch[k]);
        if (!verdict) {
          co_return;
        }
        run.prefixVerdicts[batch[k]].append(*verdict);
        if (!verdict->equal || verdict->error) {
          credit.bytes = 0;
        } else {
          credit.complete = credit.completeWhenEqual;
        }
      }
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
    const TransferJob& job, const QStringList& files, const QList<FileStat>& sourceStats,
    qsizetype index, qsizetype& prefetched, PlanContext& context,
    const QHash<QString, QList<PrefixVerdict>>& verdicts, const std::atomic<bool>& stop,
    const Clock& clock) {
  // The file at `index`, then, while the trip lasts and nothing is asked of the job, the next
  // ones: each is planned when the one before it is done, and the targets written meanwhile join
  // the context, so the plan sees what the run wrote before it, as on the event loop. Ahead only
  // without verification (each copy is verified before the next begins), and only after a file
  // that is done here: a partial copy to compare, a refused resume or an error end the trip.
  const ChunkedCopy::Budget budget(stop, clock, transfer::poolTripMs);
  QList<PlannedFile> planned;
  QSet<QString> readyFolders;  // made or found in this trip, looked at once
  for (qsizetype i = index; i < files.size(); ++i) {
    if (i > index && (budget.exhausted() || planned.size() >= transfer::maxFilesAhead)) {
      break;
    }
    PlannedFile next;
    try {
      next.plan = planFile(job, files[i], context, verdicts.value(files[i]), readyFolders);
      if (next.plan.action == FilePlan::Action::copy) {
        // While files are copied, the device fetches the next small ones meanwhile, several at
        // once: each then comes from the cache instead of costing a wait for the device. (Not
        // while files are skipped: their bytes are never needed.)
        for (prefetched = std::max(prefetched, i + 1);
             prefetched < std::min(files.size(), i + 1 + transfer::prefetchFiles); ++prefetched) {
          // A longer file is left to the read-ahead of its own reading.
          if (sourceStats.value(prefetched).size <= ChunkedCopy::chunkSize) {
            fileops::prefetchFile(files[prefetched], ChunkedCopy::chunkSize);
          }
        }
        next.copy = std::make_shared<ChunkedCopy>(files[i], next.plan.target, next.plan.offset,
                                                  job.verifyCopies);
        next.moved = next.copy->copySome(budget);
        if (next.copy->isComplete()) {
          context.writtenIdentities.insert(next.copy->targetIdentity());
        }
      }
    } catch (...) {
      next.error = std::current_exception();
      next.moved = next.copy ? next.copy->copied() : 0;
    }
    planned.append(next);
    const bool done = !next.error && next.plan.action != FilePlan::Action::resumeRefused &&
                      next.plan.action != FilePlan::Action::checkPrefix &&
                      (!next.copy || next.copy->isComplete());
    if (!done || job.verifyCopies) {
      break;
    }
  }
  return planned;
}

QCoro::Task<std::optional<TransferEngine::PrefixVerdict>> TransferEngine::comparePrefix(
    Run& run, const QString& target, qint64 length, const QString& source) {
  const JobPtr job = run.job;
  PrefixVerdict verdict{target, length, false, std::nullopt};
  auto comparison = std::make_shared<fileops::PrefixComparison>(target, source, length);
  auto step = [comparison] { return comparison->step(ChunkedCopy::chunkSize); };
  try {
    while (!co_await onIoPool(step)) {
      if (isCancelRequested(*job)) {
        co_return std::nullopt;
      }
      co_await waitIfPaused(job);
    }
    verdict.equal = comparison->isEqual();
  } catch (const std::exception& error) {
    // Not a decision: the file's step fails the job with this error.
    verdict.error = QString::fromUtf8(error.what());
  }
  co_return verdict;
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
      std::rethrow_exception(error);
    }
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
    // For the copy, what the device really holds, not pages still waiting in memory.
    return fromDevice ? fileops::sha256OfFileOnDevice(file) : fileops::sha256OfFile(file);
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
