#pragma once

#include "platform/paths.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Where a camera card's import starts: its root as the platform writes it, and the camera folder
// below it.
namespace corvanta::card_roots {

// The top-level folders that mark a camera card, in the order they are tested.
const QStringList& cameraFolderNames();

// The card's root with "/" as "\" and trimmed, a bare drive ("E:") given its "\". Elsewhere than
// on Windows a mount point is only trimmed.
QString normalizeRoot(const QString& path, PathStyle style = nativePathStyle);

// The first of the camera folders ("DCIM", "PRIVATE", "AVCHD", "MP_ROOT") that exists on the card,
// else the normalized root. A folder whose existence cannot be determined counts as missing.
QCoro::Task<QString> bestImportRoot(const QString& path, PathStyle style = nativePathStyle);

// Whether `path` (made or not yet) lies on a camera card as the card watcher sees one: the volume
// that holds it (or would hold it) has one of the camera folders at its top. Blocking: it looks
// at the disk.
bool isOnCameraCard(const QString& path);

}  // namespace corvanta::card_roots
