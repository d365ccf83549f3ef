#include "platform/fs/path_inside.h"

#include "platform/fs/file_ops.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace corvanta::file_ops {

namespace fs = std::filesystem;

namespace {

// The path made absolute, with its links resolved where it exists and "." and ".." worked out.
// A ".." is worked out after the link before it is followed, as the system does.
fs::path resolved(const QString& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(toFsPath(path), ec);
  if (ec) {
    return toFsPath(QDir::cleanPath(QDir(path).absolutePath()));
  }
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

QString comparable(const fs::path& path) {
  const QString text = QDir::cleanPath(fromFsPath(path));
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return text.toCaseFolded();
#else
  return text;
#endif
}

}  // namespace

QString resolvedPath(const QString& path) {
  return QDir::cleanPath(fromFsPath(resolved(path)));
}

bool isSameOrInside(const QString& path, const QString& folder) {
  const fs::path inner = resolved(path);
  const QString innerText = comparable(inner);
  QString outerText = comparable(resolved(folder));
  if (innerText == outerText) {
    return true;
  }
  if (!outerText.endsWith(u'/')) {
    outerText += u'/';  // a root ("/", "C:/") ends with one already
  }
  if (innerText.startsWith(outerText)) {
    return true;
  }
  // The same folder on disk under another name: compared by device and inode, where the system
  // gives them.
  const FileStat outer = statPath(folder);
  if (!outer.isDir || outer.inode == 0) {
    return false;
  }
  for (fs::path up = inner;; up = up.parent_path()) {
    const FileStat here = statPath(fromFsPath(up));
    if (here.isDir && here.device == outer.device && here.inode == outer.inode) {
      return true;
    }
    if (up == up.parent_path()) {
      return false;
    }
  }
}

}  // namespace corvanta::file_ops
