// corvanta-cli import while it runs: the progress it shows in a log and on a terminal, and how
// signals end it. Each run is held with SIGSTOP where a test needs it to be at a given point.

#include "cli/terminal_format.h"

#include "support/cli_process.h"
#include "support/files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <csignal>

namespace corvanta {
namespace {

using test::readFile;
using test::runCli;
using test::summaryCount;
using test::writeFile;

class CliProgressTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    src = m_dir.filePath("card");
    dst = m_dir.filePath("backup");
  }

  // Enough small files, each copied and then verified from storage, that the import lasts a while
  // (it is ended by a signal long before it is done): several seconds even where copies and
  // verifications are quick.
  void writeManySmallFiles() {
    for (int i = 0; i < 2000; ++i) {
      writeFile(QStringLiteral("%1/DCIM/IMG_%2.JPG").arg(src).arg(i), QByteArray(20000, char(i)));
    }
  }

  void signal(QProcess& process, int signalNumber) {
    ASSERT_EQ(::kill(pid_t(process.processId()), signalNumber), 0);
  }

  QTemporaryDir m_dir;
  QString src;
  QString dst;
};

TEST_F(CliProgressTest, InterruptedImportNamesItsPartialFileAndSkipContinuesIt) {
  QByteArray content(512 << 20, Qt::Uninitialized);
  for (qsizetype i = 0; i < content.size(); i += 512) {
    content[i] = char(i / 512);
  }
  writeFile(src + "/clip.mov", content);
  QProcess process;
  process.start(QStringLiteral(CORVANTA_CLI_PATH), {"import", src, dst, "--quiet"});
  ASSERT_TRUE(process.waitForStarted());
  const QString target = dst + "/clip.mov";
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(target).size() > 0; }, 60000));
  // Held while Ctrl-C is pressed: the signal arrives in the middle of the copy.
  signal(process, SIGSTOP);
  signal(process, SIGINT);
  signal(process, SIGCONT);
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 130);
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  const qint64 partial = QFileInfo(target).size();
  ASSERT_GT(partial, 0);
  ASSERT_LT(partial, content.size());
  EXPECT_TRUE(out.startsWith("Cancelled: " + dst + "\n  0 of 1 files done")) << out.toStdString();
  EXPECT_TRUE(
      out.contains(QStringLiteral("Left partly written:\n  %1: %2 of %3\n")
                       .arg(target, cli::formatBytes(partial), cli::formatBytes(content.size()))))
      << out.toStdString();
  EXPECT_TRUE(out.contains("To continue, run the same import again with --duplicates skip"));

  const test::CliOutcome resumed = runCli({"import", src, dst, "--quiet", "--duplicates", "skip"});
  EXPECT_EQ(resumed.status, 0) << resumed.out.toStdString();
  EXPECT_EQ(summaryCount(resumed.out, "continued from a partial copy"), 1)
      << resumed.out.toStdString();
  EXPECT_EQ(summaryCount(resumed.out, "copied"), 0);
  EXPECT_TRUE(resumed.out.contains(cli::formatBytes(content.size() - partial) + " written in"));
  EXPECT_TRUE(readFile(target) == content);
  EXPECT_EQ(QDir(dst).entryList(QDir::Files), QStringList{"clip.mov"});
}

TEST_F(CliProgressTest, ALogGetsALineAtLeastEveryTenSeconds) {
  writeManySmallFiles();
  QProcess process;
  process.start(QStringLiteral(CORVANTA_CLI_PATH), {"import", src, dst, "--verify"});
  ASSERT_TRUE(process.waitForStarted());
  QByteArray log;
  const auto waitForLog = [&](const QByteArray& text, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
          log += process.readAllStandardError();
          return log.contains(text);
        },
        timeoutMs);
  };
  ASSERT_TRUE(waitForLog("\nCopying and verifying ", 60000)) << log.data();
  // Held for longer than the interval: the line that follows has nothing new to report but time.
  signal(process, SIGSTOP);
  QTest::qWait(10500);
  log += process.readAllStandardError();
  const qsizetype before = log.count('\n');
  signal(process, SIGCONT);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        log += process.readAllStandardError();
        return log.count('\n') > before;
      },
      10000));
  signal(process, SIGINT);
  ASSERT_TRUE(process.waitForFinished(60000));
  log += process.readAllStandardError();
  EXPECT_EQ(process.exitCode(), 130);
  const QList<QByteArray> lines = log.split('\n');
  ASSERT_GT(lines.size(), before + 1);
  EXPECT_TRUE(lines[before].startsWith("Copying and verifying ")) << log.data();
  EXPECT_TRUE(log.contains("\nCancelled ")) << log.data();
}

TEST_F(CliProgressTest, OnATerminalTheLineFitsItsWidthAndSigtermEndsWith143) {
  writeManySmallFiles();
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 30;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  QProcess process;
  process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
  process.start(QStringLiteral(CORVANTA_CLI_PATH), {"import", src, dst, "--verify"});
  ASSERT_TRUE(process.waitForStarted());
  ::close(slave);

  QByteArray screen;
  const auto drain = [&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
      screen.append(buffer, n);
    }
  };
  // Each redraw returns to the line's start and clears it; what follows is the line drawn.
  const auto drawnLines = [&] {
    QStringList lines;
    for (const QByteArray& part : screen.split('\r')) {
      if (part.startsWith("\033[K") && part.size() > 3) {
        lines.append(QString::fromUtf8(part.mid(3)));
      }
    }
    return lines;
  };
  // Stopped while it copies (a loaded machine may still be scanning after two lines).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        drain();
        const QStringList lines = drawnLines();
        return lines.size() >= 2 && lines.last().startsWith("Copying");
      },
      60000));
  signal(process, SIGSTOP);
  size.ws_col = 50;
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  drain();
  const qsizetype narrow = drawnLines().size();
  signal(process, SIGCONT);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        drain();
        return drawnLines().size() >= narrow + 2;
      },
      10000));
  signal(process, SIGTERM);
  ASSERT_TRUE(process.waitForFinished(60000));
  drain();
  ::close(master);
  EXPECT_EQ(process.exitCode(), 143);
  EXPECT_TRUE(process.readAllStandardOutput().startsWith("Cancelled: "));

  // One column stays free, so that no terminal wraps the line.
  const QStringList lines = drawnLines();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), i < narrow ? 29 : 49) << lines[i].toStdString();
  }
  EXPECT_EQ(lines[0].size(), 29) << lines[0].toStdString();
  EXPECT_EQ(lines[narrow].size(), 49) << lines[narrow].toStdString();
  EXPECT_TRUE(lines[narrow].startsWith("Copying and verifying ")) << lines[narrow].toStdString();
}

}  // namespace
}  // namespace corvanta

#else

namespace corvanta {
namespace {

// stopping the program with signals and a pseudo-terminal are POSIX's
TEST(CliProgressTest, InterruptedImportNamesItsPartialFileAndSkipContinuesIt) {
  GTEST_SKIP() << "stopping the program with signals and a pseudo-terminal are POSIX's";
}

TEST(CliProgressTest, ALogGetsALineAtLeastEveryTenSeconds) {
  GTEST_SKIP() << "stopping the program with signals and a pseudo-terminal are POSIX's";
}

TEST(CliProgressTest, OnATerminalTheLineFitsItsWidthAndSigtermEndsWith143) {
  GTEST_SKIP() << "stopping the program with signals and a pseudo-terminal are POSIX's";
}

}  // namespace
}  // namespace corvanta

#endif  // Q_OS_UNIX
