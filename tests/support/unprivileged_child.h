#pragma once

#include "support/child_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::test {

// Runs a child of the test program (child_process.h) as the user "nobody" of the group "nogroup",
// without other groups, through setpriv: the tests run as root, whom file permissions never stop.
class UnprivilegedChild final {
public:
  // Empty when children can run as nobody here; otherwise why they cannot.
  static QString whyNot() {
    if (::geteuid() != 0) {
      return QStringLiteral("switching to the user nobody needs root");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
      return QStringLiteral("setpriv (util-linux) is not installed");
    }
    if (::getpwnam("nobody") == nullptr || ::getgrnam("nogroup") == nullptr) {
      return QStringLiteral("the user nobody or the group nogroup does not exist");
    }
    QProcess probe;
    probe.start(QStringLiteral("setpriv"),
                setprivArguments() + QStringList{QStringLiteral("test"), QStringLiteral("-x"),
                                                 QCoreApplication::applicationFilePath()});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
      return QStringLiteral("the user nobody cannot run %1 (a folder above it is closed to others)")
          .arg(QCoreApplication::applicationFilePath());
    }
    return {};
  }

  // Makes nobody the owner of `path`, and lets others through the folders above it up to `top`.
  static bool giveToNobody(const QString& path, const QString& top) {
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr ||
        ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nogroup->gr_gid) != 0) {
      return false;
    }
    for (QString folder = path; folder.startsWith(top) && folder.size() > top.size();) {
      folder = folder.section(QLatin1Char('/'), 0, -2);
      ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    return true;
  }

  struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QString output;  // standard output and error together
  };

  // Runs the child `name` as nobody, waiting at most `timeoutMs`.
  static Outcome run(const QString& name, const QStringList& arguments, int timeoutMs = 60000) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                setprivArguments() + QStringList{QCoreApplication::applicationFilePath()} +
                    childArguments(name, arguments));
    Outcome outcome;
    outcome.finished =
        child.waitForFinished(timeoutMs) && child.exitStatus() == QProcess::NormalExit;
    if (!outcome.finished) {
      child.kill();
      child.waitForFinished(5000);
    }
    outcome.exitCode = child.exitCode();
    outcome.output = QString::fromLocal8Bit(child.readAll());
    return outcome;
  }

private:
  static QStringList setprivArguments() {
    return {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
  }
};

}  // namespace corvanta::test
