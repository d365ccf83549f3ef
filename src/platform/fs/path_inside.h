#pragma once

#include <QString>

namespace corvanta::file_ops {

// Whether `path` is `folder` or lies anywhere below it, whatever the spelling: both are made
// absolute, their links resolved as far as they exist and their "." and ".." worked out (so
// "/media/card/DCIM/../DCIM/x" and a link into the card are inside "/media/card"); names compare
// without regard to case where the file systems ignore it (Windows, macOS). A folder of `path`
// that is `folder` on disk under another name (a second mount of the same card) counts too. A
// folder that merely begins with the same letters ("/a/card2" and "/a/card") does not. Blocking:
// it looks at the disk.
bool isSameOrInside(const QString& path, const QString& folder);
// The path as isSameOrInside compares it (absolute, links resolved as far as it exists, "." and
// ".." worked out), with "/" as separator. Blocking.
QString resolvedPath(const QString& path);

}  // namespace corvanta::file_ops
