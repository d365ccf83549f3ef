#pragma once

#include <QString>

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

}  // namespace corvanta::card_release
