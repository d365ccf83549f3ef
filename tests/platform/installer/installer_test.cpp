/*
 * Tests how an installer's path becomes a command, how that command is started, and how a launch
 * or a verification fails. The command builders are compared as plain argument lists, while the
 * launcher program, startDetached and pkexec are really run and judged by exit codes, messages and
 * the files they leave. On Unix the tests that go through pkexec first let PolkitServices bring up
 * what it needs or give a reason to skip. This test program also serves as a child process, so
 * that a test can watch a command outlive the application that started it.
 */
#include "platform/installer/installer.h"

#include "platform/operation_error.h"
#include "platform/paths.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/run_task.h"
#include "support/signing_key.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include "support/fake_reg.h"
#include "support/wait.h"
#endif

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif
#include <sys/types.h>
#include <unistd.h>

namespace corvanta {
namespace {

#ifdef Q_OS_UNIX
// The system bus and polkit's daemon, which pkexec needs even as root. Where they do not run yet,
// they are started for one test and ended afterwards, each by its process id. The tests that use
// them run one at a time, each holding a lock from start to end: one test's end would otherwise
// take the bus and daemon away from another running beside it.
class PolkitServices final {
public:
  PolkitServices() {
    // O_CLOEXEC keeps the daemons started here from inheriting the descriptor. The lock lasts as
    // long as a copy of it is open, so a daemon holding one would keep the next test waiting.
    m_lock = ::open("/tmp/corvanta-tests-polkit.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock >= 0) {
      ::flock(m_lock, LOCK_EX);
    }
  }
  PolkitServices(const PolkitServices&) = delete;
  PolkitServices& operator=(const PolkitServices&) = delete;

  // Goes backwards through the start: polkitd first, since it talks over the bus, then the bus,
  // and the lock last, so that the next test does not begin while the daemons are still being
  // taken down.
  ~PolkitServices() {
    if (m_polkitd.state() != QProcess::NotRunning) {
      m_polkitd.terminate();
      if (!m_polkitd.waitForFinished(5000)) {
        m_polkitd.kill();
        m_polkitd.waitForFinished(5000);
      }
    }
    // Set only when start() launched the bus itself, so a bus that was already running is left
    // alone.
    if (m_busPid > 0) {
      ::kill(pid_t(m_busPid), SIGTERM);
      const QDeadlineTimer deadline(5000);
      // The bus put itself in the background and is no child of this process, so there is no
      // QProcess to wait on. Signal 0 delivers nothing and only tells whether the process id still
      // exists.
      while (::kill(pid_t(m_busPid), 0) == 0 && !deadline.hasExpired()) {
        QThread::msleep(20);
      }
      if (::kill(pid_t(m_busPid), 0) == 0) {
        ::kill(pid_t(m_busPid), SIGKILL);
      }
      // The bus leaves its pid file and socket behind, and would refuse to start over its pid file.
      QFile::remove(QString::fromLatin1(busPidFile));
      QFile::remove(QString::fromLatin1(busSocket));
    }
    // Closing the descriptor releases the lock.
    if (m_lock >= 0) {
      ::close(m_lock);
    }
  }

  // Empty when pkexec works here; otherwise why it cannot.
  QString start() {
    if (::geteuid() != 0) {
      return QStringLiteral("pkexec asks for an administrator's password unless run as root");
    }
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString polkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
    if (pkexec.isEmpty() || bus.isEmpty() || !QFileInfo(polkitd).isExecutable()) {
      return QStringLiteral(
          "pkexec, dbus-daemon or polkitd is not installed (see scripts/setup.sh)");
    }
    QString error;
    // Tried before anything is started: where pkexec already works, nothing is launched and the
    // destructor has no daemon to end.
    if (pkexecWorks(pkexec, error)) {
      return {};
    }
    // A bus that answers is used as it is, and then only polkitd is started.
    if (!busAnswers()) {
      // A pid file is removed only when its process is gone; one that names a living process
      // stays.
      if (QFile::exists(QString::fromLatin1(busPidFile)) && !busPidFileIsLive()) {
        QFile::remove(QString::fromLatin1(busPidFile));
      }
      QDir().mkpath(QStringLiteral("/run/dbus"));
      QProcess daemon;
      // With --fork the first process ends once the bus runs in the background, so waiting for it
      // also waits for the bus, and its exit code tells whether that worked. --print-pid writes
      // the id of the process that stays, which the destructor needs.
      daemon.start(bus, {QStringLiteral("--system"), QStringLiteral("--fork"),
                         QStringLiteral("--print-pid")});
      if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        return QStringLiteral("the system bus does not start here: ") +
               QString::fromLocal8Bit(daemon.readAllStandardError());
      }
      m_busPid = daemon.readAllStandardOutput().trimmed().toLongLong();
      // Text that is no number is read as 0. Such a value must not be kept as a process id,
      // because kill takes 0 and negative numbers as process groups.
      if (m_busPid <= 0) {
        return QStringLiteral("the system bus gave no process id");
      }
    }
    // Nothing here reads polkitd's output, so it goes to the null device instead of into a pipe.
    m_polkitd.setStandardOutputFile(QProcess::nullDevice());
    m_polkitd.setStandardErrorFile(QProcess::nullDevice());
    m_polkitd.start(polkitd, {QStringLiteral("--no-debug")});
    if (!m_polkitd.waitForStarted(10000)) {
      return QStringLiteral("polkitd does not start here: ") + m_polkitd.errorString();
    }
    const QDeadlineTimer deadline(30000);
    // A started process is not yet a daemon ready to answer, so pkexec itself is tried until it
    // works. The deadline is looked at between tries, and a try can take 15 s, so the wait may run
    // somewhat past 30 s.
    while (!pkexecWorks(pkexec, error)) {
      if (deadline.hasExpired() || m_polkitd.state() == QProcess::NotRunning) {
        return QStringLiteral("pkexec does not work here: ") + error;
      }
      QThread::msleep(100);
    }
    return {};
  }

private:
  static constexpr char busPidFile[] = "/run/dbus/pid";
  static constexpr char busSocket[] = "/run/dbus/system_bus_socket";

  // Runs the harmless program "true" through pkexec, which takes the whole way over the bus and
  // polkitd. The error is filled from what pkexec printed, so start() can report the last try's
  // words.
  static bool pkexecWorks(const QString& pkexec, QString& error) {
    QProcess probe;
    probe.start(pkexec, {QStandardPaths::findExecutable(QStringLiteral("true"))});
    if (!probe.waitForFinished(10000)) {
      probe.kill();
      // The killed process is waited for, so that the QProcess is not destroyed while it still
      // runs.
      probe.waitForFinished(5000);
      error = QStringLiteral("pkexec did not answer");
      return false;
    }
    error = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    // The exit code means something only after a normal exit, so both are checked.
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
  }

  // Connects instead of looking for the socket file, because a bus that was killed leaves the file
  // behind and nothing listens on it.
  static bool busAnswers() {
    QLocalSocket socket;
    socket.connectToServer(QString::fromLatin1(busSocket));
    return socket.waitForConnected(2000);
  }

  static bool busPidFileIsLive() {
    const qint64 pid = test::readFile(QString::fromLatin1(busPidFile)).trimmed().toLongLong();
    // The test for a positive number comes first: a missing or unreadable id becomes 0, and kill
    // with 0 addresses the caller's own process group and would succeed.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
  }

  int m_lock = -1;
  // Stays 0 unless this object started the bus.
  qint64 m_busPid = 0;
  QProcess m_polkitd;
};

// An application that starts a command detached through the launcher program, as the platform's
// launcher does with pkexec, and ends at once, as the application does after a launch.
int startThroughLauncherAndEnd(const QStringList& arguments) {
  try {
    // The arguments are the launcher, the program and then the program's own arguments. Given
    // launcher, pkexec and setup, the command started is the launcher with pkexec and setup as its
    // arguments.
    startDetached(throughLauncher(arguments.value(0), {arguments.value(1), arguments.mid(2)}));
  } catch (const std::exception& error) {
    // Written to stderr because the test merges the child's channels and prints them when the exit
    // code is not 0.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
// The variable exists for its initialiser, which registers the child under its name before main
// runs; the value itself is not used.
[[maybe_unused]] const bool launchChildRegistered =
    test::registerChild(QStringLiteral("start-through-launcher"), &startThroughLauncherAndEnd);

// Takes the launcher from the folder fixed at build time, unlike makeInstallerLauncher(), which
// looks beside the running program.
QString launcherProgram() {
  return joinPath(QStringLiteral(CORVANTA_PROGRAMS_DIR),
                  QString::fromLatin1(installerLauncherProgram));
}

#endif  // Q_OS_UNIX

TEST(InstallerCommandTest, QuoteIfNeededLeavesPlainPathsAndQuotesTheRest) {
  // Inside single quotes PowerShell expands nothing, so $, backticks, semicolons and double quotes
  // stay as they are. Only a single quote could end the literal, and it is doubled: O'Brien
  // becomes O''Brien. PowerShell also accepts the curly forms U+2018 to U+201B as single quotes,
  // so those are doubled too. An accented letter or a forward slash is enough to get quotes, and
  // an empty path becomes '' so that an argument remains.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral(R"(C:\Users\ann\AppData\Local\Temp\corvanta_update_a1B2\setup-2.0.exe)"),
       QStringLiteral(R"(C:\Users\ann\AppData\Local\Temp\corvanta_update_a1B2\setup-2.0.exe)")},
      {QStringLiteral(R"(C:\Temp\my setup.exe)"), QStringLiteral(R"('C:\Temp\my setup.exe')")},
      {QStringLiteral(R"(C:\O'Brien\setup.exe)"), QStringLiteral(R"('C:\O''Brien\setup.exe')")},
      {QStringLiteral("C:\\a\u2018b\u2019c\u201Ad\u201Be.exe"),
       QStringLiteral("'C:\\a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be.exe'")},
      {QStringLiteral(R"(C:\$env:TEMP\x.exe)"), QStringLiteral(R"('C:\$env:TEMP\x.exe')")},
      {QStringLiteral(R"(C:\a`b\x.exe)"), QStringLiteral(R"('C:\a`b\x.exe')")},
      {QStringLiteral(R"(C:\a;calc.exe)"), QStringLiteral(R"('C:\a;calc.exe')")},
      {QStringLiteral(R"(C:\a"b\x.exe)"), QStringLiteral(R"('C:\a"b\x.exe')")},
      {QStringLiteral(R"(C:\a'; Remove-Item x; '\x.exe)"),
       QStringLiteral(R"('C:\a''; Remove-Item x; ''\x.exe')")},
      {QStringLiteral("C:\\caf\u00E9\\x.exe"), QStringLiteral("'C:\\caf\u00E9\\x.exe'")},
      {QStringLiteral("/tmp/x.exe"), QStringLiteral("'/tmp/x.exe'")},
      {QString(), QStringLiteral("''")},
  };
  for (const auto& [path, quoted] : cases) {
    EXPECT_EQ(quoteIfNeeded(path), quoted) << qPrintable(path);
  }
}

TEST(InstallerCommandTest, TheElevatedStartsPassThePathAsOneArgument) {
  const QString path = QStringLiteral(R"(C:\Temp\it's here\setup.exe)");
  // PowerShell receives the whole Start-Process call as one -Command string and parses it again,
  // which is why the path inside must be quoted. The verb RunAs asks for elevation.
  const LaunchCommand windows = powershellElevatedStart(path);
  EXPECT_EQ(windows.program, u"powershell");
  EXPECT_EQ(
      windows.arguments,
      (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                   QStringLiteral("Bypass"), QStringLiteral("-Command"),
                   QStringLiteral(
                       R"(Start-Process -FilePath 'C:\Temp\it''s here\setup.exe' -Verb RunAs)")}));

  // pkexec runs the launcher program as root on the installer, whatever its kind or name.
  const QString launcher = QStringLiteral("/usr/libexec/corvanta/corvanta-installer-launcher");
  // These names hold spaces, shell characters, an upper-case ending and no ending at all. The path
  // must come out unchanged as the last argument, since no shell is meant to read it.
  for (const QString& installer :
       {QStringLiteral("/tmp/a b/$(x);`y`/corvanta_2.0.0_amd64.deb"),
        QStringLiteral("/tmp/UPDATE.DEB"), QStringLiteral("/tmp/a b/$(x);`y`/setup"),
        QStringLiteral("/tmp/-y.deb")}) {
    const LaunchCommand posix = pkexecStart(launcher, installer);
    EXPECT_EQ(posix.program, u"pkexec");
    EXPECT_EQ(posix.arguments, (QStringList{launcher, QStringLiteral("--install"), installer}));
  }

  // The program moves to the front of the arguments and the launcher takes its place. The launcher
  // therefore appears twice: once started as the user, and once more by pkexec, with --install, as
  // root.
  const LaunchCommand launched =
      throughLauncher(QStringLiteral("/opt/my app/launcher"),
                      pkexecStart(QStringLiteral("/opt/my app/launcher"), QStringLiteral("/t/s")));
  EXPECT_EQ(launched.program, u"/opt/my app/launcher");
  EXPECT_EQ(launched.arguments,
            (QStringList{QStringLiteral("pkexec"), QStringLiteral("/opt/my app/launcher"),
                         QStringLiteral("--install"), QStringLiteral("/t/s")}));
}

// The launcher program and pkexec are POSIX's: Windows elevates through PowerShell.
#ifdef Q_OS_UNIX
TEST(InstallerLauncherProgramTest, RunsTheCommandAsGivenWaitsForItAndGivesItsStatus) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString launcher = joinPath(QStringLiteral(CORVANTA_PROGRAMS_DIR),
                                    QString::fromLatin1(installerLauncherProgram));
  // A shell would split this name at its spaces and expand the rest; the file appears under it
  // only when the launcher hands the argument on untouched.
  const QString made = temp.filePath(QStringLiteral("it's a \"name\" $(echo x);`y` *"));
  struct Case {
    QStringList arguments;
    int exitCode;
  };
  // The first two rows show the command's own status passed on, 0 and 7. A program that cannot be
  // found gives 127, as in a shell, and a call without a command, or --install with no path or
  // with two, gives 2.
  const Case cases[] = {
      {{QStringLiteral("touch"), made}, 0},
      {{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 7")}, 7},
      {{QStringLiteral("corvanta-no-such-program")}, 127},
      {{}, 2},
      {{QStringLiteral("--install")}, 2},
      {{QStringLiteral("--install"), made, made}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    QProcess process;
    process.start(launcher, c.arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode);
  }
  // Waited for: the file is there as soon as the launcher has ended.
  EXPECT_TRUE(QFileInfo::exists(made));
}

TEST(InstallerLaunchTest, TheLauncherProgramIsLookedForBesideTheRunningProgram) {
  // The message checked below is about the launcher program, so the test runs only where a missing
  // pkexec cannot be the cause instead.
  if (QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty()) {
    GTEST_SKIP() << "pkexec is not installed (see scripts/setup.sh)";
  }
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString installer = test::writeFile(temp.filePath(QStringLiteral("setup")), "#!/bin/sh\n");
  // The tests' own folder holds no launcher program, so the launch fails and names where it looked.
  const QString expected = joinPath(QCoreApplication::applicationDirPath(),
                                    QString::fromLatin1(installerLauncherProgram));
  try {
    test::runTask(makeInstallerLauncher()->launch(installer));
    ADD_FAILURE() << "launched without a launcher program";
  } catch (const OperationError& error) {
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not start ") + expected))
        << qPrintable(error.description());
  }
}

// The real pkexec, through the system bus and polkit's daemon: what it runs, runs as root after
// the application that started it has ended.
TEST(InstallerLaunchTest, PkexecRunsTheCommandAfterTheApplicationHasEnded) {
  // Declared first, so it is destroyed last: the bus, polkitd and the lock are held until the
  // other objects of the test are gone.
  PolkitServices polkit;
  if (const QString why = polkit.start(); !why.isEmpty()) {
    GTEST_SKIP() << qPrintable(why);
  }
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // The installer waits for this file, which is written only after the application has ended. A
  // marker written in answer to it therefore comes from a process that outlived its starter.
  const QString go = temp.filePath(QStringLiteral("go"));
  const QString marker = temp.filePath(QStringLiteral("marker"));
  // It waits (30 s at most) until the test has seen the application end, then leaves its mark.
  const QByteArray script =
      "#!/bin/sh\n"
      "i=0\n"
      "while [ ! -e '" +
      go.toUtf8() +
      "' ] && [ $i -lt 300 ]; do\n"
      "  sleep 0.1; i=$((i + 1))\n"
      "done\n"
      "echo \"uid $(id -u), $# arguments\" > '" +
      marker.toUtf8() + "'\n";
  const QString installer =
      test::writeFile(temp.filePath(QStringLiteral("it's an update/setup 2.0")), script);

  QProcess application;
  application.setProcessChannelMode(QProcess::MergedChannels);
  // pkexec executes the file itself, so it needs the execute permission.
  ASSERT_TRUE(QFile::setPermissions(installer, QFile::ReadOwner | QFile::ExeOwner));
  application.start(
      QCoreApplication::applicationFilePath(),
      test::childArguments(QStringLiteral("start-through-launcher"),
                           {launcherProgram(),
                            QStandardPaths::findExecutable(QStringLiteral("pkexec")), installer}));
  ASSERT_TRUE(application.waitForFinished(30000));
  ASSERT_EQ(application.exitCode(), 0) << application.readAll().toStdString();

  test::writeFile(go, "");
  const QDeadlineTimer deadline(30000);
  // The shell creates the marker before echo writes to it, so the loop waits for the final newline
  // and not for the file.
  while (!test::readFile(marker).endsWith('\n') && !deadline.hasExpired()) {
    QThread::msleep(50);
  }
  // The id shows that the script ran as root, and the count that the spaces in its path did not
  // turn into extra arguments.
  EXPECT_EQ(test::readFile(marker), "uid 0, 0 arguments\n");
}

// Under the real pkexec the root side trusts the built-in key only: the seams that let the tests
// run it as their own user do not reach it, so an installer signed by another key is refused.
TEST(InstallerLaunchTest, UnderPkexecTheRootSideTrustsOnlyTheBuiltInKey) {
  PolkitServices polkit;
  if (const QString why = polkit.start(); !why.isEmpty()) {
    GTEST_SKIP() << qPrintable(why);
  }
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString marker = temp.filePath(QStringLiteral("marker"));
  const QByteArray script = "#!/bin/sh\necho ran > '" + marker.toUtf8() + "'\n";
  const QString installer = test::writeFile(temp.filePath(QStringLiteral("setup.run")), script);
  const test::SigningKey key;
  // The signature is correct for this script, so the refusal has to come from the key and not from
  // a damaged signature.
  test::writeFile(installer + QStringLiteral(".sig"), key.signInstaller(script));
  const QString privateBase = temp.filePath(QStringLiteral("private"));
  ASSERT_TRUE(QDir().mkpath(privateBase));

  QProcess launcher;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Both variables are set on the user's side only. pkexec starts its program with a small
  // environment of its own, so they do not arrive on the root side.
  environment.insert(QStringLiteral("CORVANTA_INSTALLER_PUBLIC_KEY"),
                     QString::fromLatin1(key.publicKeyPem()));
  environment.insert(QStringLiteral("CORVANTA_INSTALLER_PRIVATE_BASE"), privateBase);
  launcher.setProcessEnvironment(environment);
  launcher.setProcessChannelMode(QProcess::MergedChannels);
  launcher.start(launcherProgram(), {QStandardPaths::findExecutable(QStringLiteral("pkexec")),
                                     launcherProgram(), QStringLiteral("--install"), installer});
  ASSERT_TRUE(launcher.waitForFinished(60000));
  const QByteArray output = launcher.readAll();
  // The root side's status 3 comes back through pkexec and the outer launcher.
  EXPECT_EQ(launcher.exitCode(), 3) << output.toStdString();
  EXPECT_TRUE(output.contains("is not signed by the release key")) << output.toStdString();
  // The script would have made the marker, so its absence shows that the installer was not run.
  EXPECT_FALSE(QFileInfo::exists(marker));
  // An empty folder shows that the private base named in the environment was not used, and the
  // next check that the refusal left no update folder in the system's cache.
  EXPECT_EQ(QDir(privateBase).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  EXPECT_EQ(QDir(QStringLiteral("/var/cache"))
                .entryList({QStringLiteral("corvanta-update-*")}, QDir::AllEntries),
            QStringList());
}

#endif  // Q_OS_UNIX

TEST(InstallerCommandTest, StartDetachedPassesArgumentsUnchangedAndReportsFailures) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // No shell sees the argument: every character of the name reaches the program as it is.
  const QString target = temp.path() + QStringLiteral("/it's a \"name\" $(echo x);`y` *");
  startDetached({QStringLiteral("touch"), {target}});
  // startDetached returns without waiting for the program to end, so the file may appear a little
  // later.
  const QDeadlineTimer deadline(20000);
  while (!QFileInfo::exists(target) && !deadline.hasExpired()) {
    QThread::msleep(10);
  }
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files).size(), 1);

  try {
    // A program that cannot be started is reported at once by an exception, with its name in the
    // message.
    startDetached({QStringLiteral("corvanta-no-such-program"), {target}});
    ADD_FAILURE() << "a missing program started";
  } catch (const OperationError& error) {
    EXPECT_TRUE(error.description().startsWith(u"Could not start corvanta-no-such-program"))
        << qPrintable(error.description());
  }
}

TEST(InstallerVerifierTest, AKeyThatIsNotEd25519FailsVerification) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // A valid key of the wrong kind. It can be read as PEM, so it has to be refused for what it is,
  // unlike the other two rows, which hold no key.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
  const QByteArray ecKey = test::SigningKey::publicKeyPemOf(ec.get());
  // Makes sure that the third row really is a PEM key and does not merely repeat the "not a key"
  // case.
  ASSERT_TRUE(ecKey.startsWith("-----BEGIN PUBLIC KEY-----"));
  for (const QByteArray& pem : {QByteArray(), QByteArray("not a key"), ecKey}) {
    const auto verifier = makeInstallerVerifier({pem, std::chrono::milliseconds(200)});
    try {
      // No setup.exe is written in this test, yet the error has to be the one about the signature
      // for all three keys.
      test::runTask(verifier->verify(temp.filePath(QStringLiteral("setup.exe")),
                                     QUrl(QStringLiteral("http://127.0.0.1:9/setup.exe"))));
      ADD_FAILURE() << "verified with " << pem.constData();
    } catch (const OperationError& error) {
      EXPECT_TRUE(error.description().startsWith(u"The installer's signature failed verification"))
          << qPrintable(error.description());
    }
  }
}

#ifdef Q_OS_WIN

// The update's installer starts through PowerShell's Start-Process, elevated, with the installer's
// path one literal whatever it holds (here a stand-in for PowerShell that records its arguments).
TEST(PowershellInstallerLauncher, StartsTheInstallerElevatedWithItsPathQuoted) {
  test::FakeReg powershell(QStringLiteral("powershell.exe"));
  ASSERT_TRUE(powershell.isReady());
  const std::unique_ptr<InstallerLauncher> launcher =
      makePowershellInstallerLauncher(powershell.program());
  test::runTask(launcher->launch(QStringLiteral(R"(C:\Users\Ann's PC\Temp\corvanta setup.exe)")));
  ASSERT_TRUE(test::waitUntil([&] { return !powershell.calls().isEmpty(); }, 30000));
  const QString command =
      QStringLiteral(R"(Start-Process -FilePath 'C:\Users\Ann''s PC\Temp\corvanta setup.exe')"
                     R"( -Verb RunAs)");
  // The whole list is compared, so a second start would fail the test as well.
  EXPECT_EQ(powershell.calls(),
            (QList<QStringList>{
                {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", command},
            }));

  // Once the stand-in has ended and is gone, the launch fails.
  ASSERT_TRUE(test::waitUntil([&] {
    powershell.remove();
    return !powershell.isReady();
  }));
  EXPECT_THROW(test::runTask(launcher->launch(QStringLiteral(R"(C:\setup.exe)"))), OperationError);
}

#endif

}  // namespace
}  // namespace corvanta
