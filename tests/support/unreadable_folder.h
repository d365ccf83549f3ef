#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::test {

// A folder under `parent` that no listing can enter, even as root: it lies so deep that its path
// is longer than the system accepts (ENAMETOOLONG). Built and removed relative to open folders.
class UnreadableFolder final {
public:
  explicit UnreadableFolder(const QString& parent) : m_top(parent + QStringLiteral("/deep")) {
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
  }
  ~UnreadableFolder() {
    // rm walks the tree relative to open folders, so it removes what QDir could not reach.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_top});
  }
  UnreadableFolder(const UnreadableFolder&) = delete;
  UnreadableFolder& operator=(const UnreadableFolder&) = delete;

private:
  QString m_top;
};

}  // namespace corvanta::test
