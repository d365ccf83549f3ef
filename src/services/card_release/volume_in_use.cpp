/*
 * Tells whether transfer jobs still need a mounted volume, from two sources. For jobs held in
 * memory, the eject decision matches source paths to roots by text alone. For the desktop app's
 * jobs it first asks whether the process named in the app's lock file runs, and only then reads
 * the state file, since statuses stored there can outlive the process that wrote them.
 */
#include "services/card_release/volume_in_use.h"

#include "models/transfer_job.h"
#include "platform/fs/path_inside.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

namespace corvanta::card_release {

namespace {

bool processRuns(qint64 pid) {
  if (pid <= 0) {
    return false;
  }
#ifdef Q_OS_WIN
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
  if (process == nullptr) {
    // Access denied means the process exists but may not be opened from here, so it counts as
    // running.
    return ::GetLastError() == ERROR_ACCESS_DENIED;
  }
  // A process handle is signalled once its process has ended, so a zero wait that times out means
  // it still runs. Opening it proves less, as an ended process can be opened while another handle
  // to it remains.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
#else
  // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but may
  // not be signalled.
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

// Whether the app holds its lock: the lock file names a process that still runs. The lock is
// only looked at, never taken, so that an app starting now never finds it taken by this look.
bool appRuns(const QString& dataFolder) {
  QLockFile lock(appLockPath(dataFolder));
  qint64 pid = 0;
  QString host;
  QString application;
  return lock.getLockInfo(&pid, &host, &application) && processRuns(pid);
}

}  // namespace

QString appLockPath(const QString& dataFolder) {
  return joinPath(dataFolder, QStringLiteral("corvanta.lock"));
}

QString appStatePath(const QString& dataFolder) {
  return joinPath(dataFolder, QStringLiteral("transfer_state.json"));
}

QString rootHolding(const QString& path, const QStringList& roots) {
  const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
  QString found;
  for (const QString& rootPath : roots) {
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(rootPath));
    // The added slash keeps /media/card from holding /media/card2/DCIM; a root such as / already
    // ends in one.
    const bool holds =
        cleaned == root || cleaned.startsWith(root.endsWith(u'/') ? root : root + u'/');
    if (holds && root.size() > QDir::cleanPath(QDir::fromNativeSeparators(found)).size()) {
      found = rootPath;
    }
  }
  return found;
}

bool ejectsWhenDone(const TransferJob& job, const QList<std::shared_ptr<const TransferJob>>& jobs,
                    const QString& root) {
  if (!job.request.ejectWhenDone || job.status != TransferStatus::completed || root.isEmpty() ||
      rootHolding(job.request.source, {root}).isEmpty()) {
    return false;
  }
  // With 10 copied files, 7 verified in the last run and 3 known from before are enough; 9 in
  // total, or no last run, means no eject.
  if (job.request.verifyCopies) {
    // Every file the run did (copied, or found complete) read back, or known verified before.
    const bool allVerified =
        job.lastRun &&
        job.lastRun->verifiedFiles + job.lastRun->alreadyVerifiedFiles >= job.copiedFiles;
    if (!allVerified) {
      return false;
    }
  }
  return std::none_of(jobs.begin(), jobs.end(), [&](const auto& other) {
    return other->id != job.id && isActive(other->status) &&
           !rootHolding(other->request.source, {root}).isEmpty();
  });
}

bool appJobUsesVolume(const QString& dataFolder, const QString& root) {
  if (!appRuns(dataFolder)) {
    return false;
  }
  QFile file(appStatePath(dataFolder));
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  const QJsonArray jobs = QJsonDocument::fromJson(file.readAll()).object().value("jobs").toArray();
  for (const QJsonValue& value : jobs) {
    const QJsonObject job = value.toObject();
    const TransferStatus status =
        transferStatusFromStoredName(job.value("status").toString(), TransferStatus::queued);
    // A queued job does not count here, though it does hold back an eject in ejectsWhenDone.
    if (status != TransferStatus::running && status != TransferStatus::paused) {
      continue;
    }
    for (const char* key : {"source", "destination", "backupDestination"}) {
      const QString path = job.value(QLatin1String(key)).toString();
      if (!path.isEmpty() && file_ops::isSameOrInside(path, root)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace corvanta::card_release
