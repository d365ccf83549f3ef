#pragma once

#include "models/transfer_job.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvanta::card_release {

// Whether a job of the desktop app reads or writes the volume mounted at `root` (running, or
// paused in the middle): the app keeps its jobs in its state file in `dataFolder`, and holds its
// lock there while it runs, so a job left "running" by an app that has gone does not count. An
// import of corvanta-cli keeps no state file and holds no lock: it is not seen. Blocking: it reads
// the data folder and resolves the jobs' paths.
bool appJobUsesVolume(const QString& dataFolder, const QString& root);

// The desktop app's lock and state file in a data folder.
QString appLockPath(const QString& dataFolder);
QString appStatePath(const QString& dataFolder);

// The root of `roots` that holds `path`, by their names (no disk access); the longest when one
// volume is mounted inside another. Empty when none does.
QString rootHolding(const QString& path, const QStringList& roots);

// Whether the volume mounted at `root` is to be ejected now that `job` has ended: the job asked
// for it (ejectWhenDone), completed, and with verification on verified every file it did; and no
// other job of `jobs` that is queued, running or paused reads the volume.
bool ejectsWhenDone(const TransferJob& job, const QList<std::shared_ptr<const TransferJob>>& jobs,
                    const QString& root);

}  // namespace corvanta::card_release
