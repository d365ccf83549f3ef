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
#include <system_error>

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
