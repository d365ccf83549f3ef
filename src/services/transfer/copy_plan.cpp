// The per-file decisions of a run (see copy_plan.h).

#include "services/transfer/copy_plan.h"

#include "platform/fs/file_error.h"
#include "platform/paths.h"

#include <stdexcept>

namespace corvanta::copy_plan {

using file_ops::FileStat;

namespace {
QString candidateName(const QString& path, qint64 n) {
  const QString number = QStringLiteral(" (") + QString::number(n) + u')';
  // A name that starts with its only dot (".DS_Store") has no extension: the number follows it.
  const QString name = basename(path);
  if (name.startsWith(u'.') && name.lastIndexOf(u'.') == 0) {
    return joinPath(dirname(path), name + number);
  }
  return joinPath(dirname(path), basenameWithoutExt(path) + number + extension(path));
}
}  // namespace

MissingRoot::MissingRoot(const QString& folder)
    : std::runtime_error(("Path not found: " + folder).toStdString()), m_folder(folder) {}

DestinationRoot makeRoot(const QString& folder) {
  file_ops::makeDirs(folder);
  const FileStat stat = file_ops::statPath(folder);
  if (!stat.isDir) {
    throw FileError(QStringLiteral("Create folder"), folder,
                    QStringLiteral("an entry that is not a folder has this name"));
  }
  return {folder, true, stat.device, stat.inode};
}

void checkRoot(const DestinationRoot& root) {
  if (!root.known) {
    return;
  }
  const FileStat stat = file_ops::statPath(root.path);
  if (!stat.isDir ||
      (root.inode != 0 && (stat.device != root.device || stat.inode != root.inode))) {
    throw MissingRoot(root.path);
  }
}

const PrefixVerdict* knownVerdict(const QList<PrefixVerdict>& verdicts, const QString& target,
                                  qint64 length) {
  const PrefixVerdict* verdict = nullptr;  // the latest comparison of this target at this length
  for (const PrefixVerdict& known : verdicts) {
    if (known.target == target && known.targetLength == length) {
      verdict = &known;
    }
  }
  return verdict;
}

const PrefixVerdict* knownVerification(const QList<PrefixVerdict>& verdicts, const QString& target,
                                       qint64 length) {
  const PrefixVerdict* verdict = nullptr;  // the latest verification of this target
  for (const PrefixVerdict& known : verdicts) {
    if (known.verification && known.target == target &&
        (length < 0 || known.targetLength == length)) {
      verdict = &known;
    }
  }
  return verdict;
}

namespace {
// A file at `target`, `length` bytes long, that is taken as the source's complete copy: at once,
// or in a verified run once a verification found it equal to the source (compared first). Nothing
// when a verification found other bytes there.
std::optional<FilePlan> takenAsCopy(const QString& target, qint64 length, const RunContext& context,
                                    const QList<PrefixVerdict>& verdicts) {
  using Action = FilePlan::Action;
  if (!context.verifyCopies) {
    return FilePlan{Action::alreadyCopied, target, 0, false};
  }
  const PrefixVerdict* verdict = knownVerification(verdicts, target, length);
  if (!verdict) {
    return FilePlan{Action::checkCopy, target, length, false};
  }
  if (verdict->error) {
    std::rethrow_exception(verdict->error);  // an error, never a decision
  }
  if (verdict->equal) {
    return FilePlan{Action::alreadyCopied, target, 0, false};
  }
  return std::nullopt;
}

// Whether a file is one of the job's originals or one this run wrote or took as a copy.
bool isTakenFile(const QString& path, const FileStat& stat, const RunContext& context) {
  const QString identity = file_ops::fileIdentity(path, stat);
  return context.sourceIdentities.contains(identity) ||
         context.writtenIdentities.contains(identity);
}
}  // namespace

std::optional<FilePlan> ownCompleteCopy(const QString& destination, const FileStat& existing,
                                        const FileStat& source, const RunContext& context,
                                        const QList<PrefixVerdict>& verdicts) {
  // What a finished copy of this source is like: the copy is given the source's time when its last
  // byte is written. One stopped between its last byte and its time (or a copy that did not keep
  // its time) has the source's length and another time: the bytes decide. A file of another
  // source with the same name (a camera's counter restarted) differs in length or bytes; it keeps
  // its name, and the copy goes under a free one. An empty file is an empty source's copy.
  FileStat candidate = existing;
  QString path = destination;
  for (qint64 n = 1; candidate.exists; ++n) {
    if (candidate.isFile && candidate.size == source.size &&
        !isTakenFile(path, candidate, context)) {
      const PrefixVerdict* verdict = knownVerdict(verdicts, path, candidate.size);
      if (source.size == 0 || context.sameTime(candidate.modifiedUs, source.modifiedUs) ||
          (verdict && verdict->equal && !verdict->error)) {
        if (auto taken = takenAsCopy(path, candidate.size, context, verdicts)) {
          return taken;
        }
      } else if (!verdict) {
        return FilePlan{FilePlan::Action::checkPrefix, path, candidate.size, false};
      } else if (verdict->error) {
        std::rethrow_exception(verdict->error);  // an error, never a decision
      }
    }
    path = candidateName(destination, n);
    candidate = file_ops::statPath(path);
  }
  return std::nullopt;
}

bool isProtectedTarget(const QString& target, const FileStat& existing, const RunContext& context) {
  // Never written to, whatever the action: another original of this job (a destination that
  // overlaps the source), a file this run wrote a moment ago (two sources with one target), and,
  // when the job runs again after an interruption, a finished copy of another of its sources.
  if (!existing.isFile) {
    return false;
  }
  const QString identity = file_ops::fileIdentity(target, existing);
  return context.sourceIdentities.contains(identity) ||
         context.writtenIdentities.contains(identity) ||
         (context.resumedRun && context.hasSourceSignature(existing.size, existing.modifiedUs));
}

std::optional<FilePlan> partialCopyPlan(const QString& target, const FileStat& existing,
                                        const FileStat& source,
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
    std::rethrow_exception(verdict->error);  // an error, never a decision
  }
  if (verdict->equal) {
    return FilePlan{Action::copy, target, existing.size, false};  // the resume check follows
  }
  return std::nullopt;
}

std::optional<FilePlan> earlierRunsCopy(const QString& destination, const FileStat& existing,
                                        const FileStat& source, const RunContext& context,
                                        const QList<PrefixVerdict>& verdicts) {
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
    const QString identity = file_ops::fileIdentity(path, candidate);
    if (candidate.isFile && !context.sourceIdentities.contains(identity) &&
        !context.writtenIdentities.contains(identity)) {
      if (candidate.size == source.size) {
        const PrefixVerdict* verdict = knownVerdict(verdicts, path, candidate.size);
        if (source.size == 0 || context.sameTime(candidate.modifiedUs, source.modifiedUs) ||
            (verdict && verdict->equal && !verdict->error)) {
          // In a verified run, one a verification found different is another file.
          if (auto taken = takenAsCopy(path, candidate.size, context, verdicts)) {
            return taken;
          }
        } else if (!verdict) {
          return FilePlan{Action::checkPrefix, path, candidate.size, false};
        } else if (verdict->error) {
          std::rethrow_exception(verdict->error);  // an error, never a decision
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
    candidate = file_ops::statPath(path);
  }
  return empty;
}

FilePlan resolveDuplicateForResume(DuplicateAction action, const QString& destination,
                                   const FileStat& source, const QString& sourceIdentity,
                                   const RunContext& context,
                                   const QList<PrefixVerdict>& verdicts) {
  using Action = FilePlan::Action;
  const FileStat existing = file_ops::statPath(destination);
  if (!existing.exists) {
    FilePlan plan{Action::copy, destination, 0, false};
    plan.fresh = true;
    return plan;
  }
  // The source itself (a destination equal to the source folder): already where it belongs, and
  // never opened for writing.
  if (existing.isFile && file_ops::fileIdentity(destination, existing) == sourceIdentity) {
    return {Action::alreadyCopied, destination, 0, false};
  }
  if (context.resumedRun) {
    if (auto earlier = earlierRunsCopy(destination, existing, source, context, verdicts)) {
      return *earlier;
    }
  }
  // Where the copy would go under a free name, this source's own complete copy may already be
  // there (a run killed after it): that is this file's copy, never one to write again beside it.
  auto freeNameUnlessCopied = [&]() -> FilePlan {
    if (auto own = ownCompleteCopy(destination, existing, source, context, verdicts)) {
      return *own;
    }
    FilePlan plan{Action::copy, nextAvailableName(destination), 0, true};
    plan.fresh = true;
    return plan;
  };
  if (!existing.isFile) {
    // A folder (or any other entry) is never the copy, and never removed to make room for it.
    if (action == DuplicateAction::rename) {
      return freeNameUnlessCopied();
    }
    throw FileError(QStringLiteral("Write copy"), destination,
                    QStringLiteral("an entry that is not a file has this name"));
  }
  if (isProtectedTarget(destination, existing, context)) {
    return freeNameUnlessCopied();
  }
  if (action == DuplicateAction::overwrite) {
    return {Action::copy, destination, 0, false};
  }
  if (auto partial = partialCopyPlan(destination, existing, source, verdicts)) {
    return *partial;
  }
  if (action == DuplicateAction::rename) {
    return freeNameUnlessCopied();
  }
  // In a verified run, what skip keeps counts as done only as a verified copy of the source.
  if (context.verifyCopies) {
    const PrefixVerdict* verdict = knownVerification(verdicts, destination, existing.size);
    if (!verdict) {
      return {Action::checkCopy, destination, existing.size, false};
    }
    if (verdict->error) {
      std::rethrow_exception(verdict->error);  // an error, never a decision
    }
    if (!verdict->equal) {
      return {Action::keptDifferent, destination, 0, false};
    }
  }
  return {Action::skip, destination, 0, false};
}

QString nextAvailableName(const QString& path) {
  for (qint64 n = 1;; ++n) {
    const QString candidate = candidateName(path, n);
    if (!file_ops::statPath(candidate).exists) {
      return candidate;
    }
  }
}

bool canResumePartial(const QString& partial, const QString& source) {
  const FileStat sourceInfo = file_ops::statPath(source);
  const FileStat partialInfo = file_ops::statPath(partial);
  if (!sourceInfo.exists || !partialInfo.exists) {
    return false;
  }
  return sourceInfo.modifiedUs <= partialInfo.modifiedUs + resumeToleranceUs;
}

FilePlan planFile(const TransferJob& job, const QString& source, const QString& destination,
                  const RunContext& context, const QList<PrefixVerdict>& verdicts,
                  QSet<QString>& readyFolders) {
  using Action = FilePlan::Action;
  const QString folder = dirname(destination);
  if (!folder.isEmpty() && !readyFolders.contains(folder)) {
    file_ops::makeDirs(folder);
    readyFolders.insert(folder);
  }
  const FileStat sourceInfo = file_ops::statPath(source);
  if (!sourceInfo.isFile) {
    file_ops::fileLength(source);  // throws with the system's own reason
  }
  FilePlan plan =
      resolveDuplicateForResume(job.request.duplicateAction, destination, sourceInfo,
                                file_ops::fileIdentity(source, sourceInfo), context, verdicts);
  if (plan.action == Action::copy && plan.offset > 0 && !canResumePartial(plan.target, source)) {
    plan = {Action::resumeRefused, plan.target, 0, false};
  }
  if (plan.action == Action::skip || plan.action == Action::alreadyCopied) {
    plan.targetIdentity = file_ops::fileIdentity(plan.target, file_ops::statPath(plan.target));
  }
  plan.sourceLength = sourceInfo.size;
  return plan;
}

Credit creditFor(const TransferJob& job, const QString& source, const QString& destination,
                 const FileStat& sourceInfo, const RunContext& context,
                 QHash<QString, bool>& folderExists) {
  using Action = FilePlan::Action;
  if (!sourceInfo.isFile) {
    return {};
  }
  // Where the folder is missing, so are the file and its free names: a first import looks at each
  // folder once instead of at each file.
  const QString folder = dirname(destination);
  auto known = folderExists.constFind(folder);
  if (known == folderExists.constEnd()) {
    known = folderExists.insert(folder, folder.isEmpty() || file_ops::dirExists(folder));
  }
  if (!*known) {
    return {};
  }
  const FileStat existing = file_ops::statPath(destination);
  if (!existing.exists) {
    return {};
  }
  if (context.resumedRun) {
    if (const auto earlier = earlierRunsCopy(destination, existing, sourceInfo, context, {})) {
      // A copy still to verify counts as done until its verification says otherwise.
      if (earlier->action == Action::alreadyCopied || earlier->action == Action::checkCopy) {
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
  if (!existing.isFile || existing.size == 0 ||
      job.request.duplicateAction == DuplicateAction::overwrite) {
    return {};
  }
  const bool itself =
      file_ops::fileIdentity(destination, existing) == file_ops::fileIdentity(source, sourceInfo);
  if (!itself && isProtectedTarget(destination, existing, context)) {
    return {};  // the copy goes to a free name
  }
  if (existing.size >= sourceInfo.size) {
    if (context.resumedRun && job.request.duplicateAction == DuplicateAction::rename && !itself) {
      return {};  // not this job's copy: it is copied under a free name
    }
    return {true, sourceInfo.size, {}};
  }
  return {false, existing.size, destination};
}

}  // namespace corvanta::copy_plan
