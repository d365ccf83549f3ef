#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvanta::test {

// A folder under `parent` that no listing can enter, even as root: it lies so deep that its path
// is longer than the system accepts (ENAMETOOLONG). Built and removed relative to open folders.
class UnreadableFolder final {
public:
  // Why no such folder can be made here; nothing where it can.
  static std::optional<QString> unavailable() {
#ifdef Q_OS_UNIX
    return std::nullopt;
#else
    return QStringLiteral("Windows has no limit on a path's length that a listing meets");
#endif
  }

  explicit UnreadableFolder(const QString& parent) : m_top(parent + QStringLiteral("/deep")) {
#ifdef Q_OS_UNIX
    const QByteArray name(200, 'd');
    int fd = ::open(QFile::encodeName(parent).constData(), O_DIRECTORY | O_RDONLY);
    for (int level = 0; level < 25 && fd >= 0; ++level) {
      const char* step = level == 0 ? "deep" : name.constData();
      ::mkdirat(fd, step, 0755);
      const int child = ::openat(fd, step, O_DIRECTORY | O_RDONLY);
      ::close(fd);
      fd = child;
    }
    if (fd >= 0) {
      ::close(::openat(fd, "file.jpg", O_CREAT | O_WRONLY, 0644));
      ::close(fd);
    }
#endif
  }
  ~UnreadableFolder() {
    // rm walks the tree relative to open folders, so it removes what QDir could not reach.
#ifdef Q_OS_UNIX
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_top});
#endif
  }
  UnreadableFolder(const UnreadableFolder&) = delete;
  UnreadableFolder& operator=(const UnreadableFolder&) = delete;

private:
  QString m_top;
};

}  // namespace corvanta::test
