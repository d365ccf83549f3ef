#pragma once

#include "support/child_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::test {

// Runs children of the test program (child_process.h) as the user "nobody" of the group
// "nogroup", without other groups, through setpriv: the tests run as root, whom file permissions
// never stop.
class UnprivilegedChild final {
public:
  // `spare`: a folder of the test's own that nobody can reach. When a folder above the test
  // program is closed to others, the program is linked (or else copied) into it and run from there.
  explicit UnprivilegedChild(const QString& spare) {
    if (::geteuid() != 0) {
      m_whyNot = QStringLiteral("switching to the user nobody needs root");
    } else if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
      m_whyNot = QStringLiteral("setpriv (util-linux) is not installed");
    } else if (::getpwnam("nobody") == nullptr || ::getgrnam("nogroup") == nullptr) {
      m_whyNot = QStringLiteral("the user nobody or the group nogroup does not exist");
    } else if (!nobodyCanRun(m_program)) {
      const QString spareProgram = spare + QStringLiteral("/") + QFileInfo(m_program).fileName();
      if (::link(QFile::encodeName(m_program).constData(),
                 QFile::encodeName(spareProgram).constData()) != 0) {
        QFile::copy(m_program, spareProgram);
      }
      m_program = spareProgram;
      if (!nobodyCanRun(m_program)) {
        m_whyNot =
            QStringLiteral("the user nobody cannot run the test program, even from %1").arg(spare);
      }
    }
  }

  // Empty when children can run as nobody here; otherwise why they cannot.
  const QString& whyNot() const { return m_whyNot; }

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
  Outcome run(const QString& name, const QStringList& arguments, int timeoutMs = 60000) const {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                setprivArguments() + QStringList{m_program} + childArguments(name, arguments));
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

  static bool nobodyCanRun(const QString& program) {
    QProcess probe;
    probe.start(
        QStringLiteral("setpriv"),
        setprivArguments() + QStringList{QStringLiteral("test"), QStringLiteral("-x"), program});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
  }

  QString m_program = QCoreApplication::applicationFilePath();
  QString m_whyNot;
};

}  // namespace corvanta::test
