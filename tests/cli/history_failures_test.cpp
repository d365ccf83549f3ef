// corvanta-cli over an import history it cannot write or read, and over names that are not valid
// UTF-8, run as a program on real folders.

#include "support/cli_process.h"
#include "support/files.h"
#include "support/loop_volume.h"
#include "support/platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

using test::readFile;
using test::summaryCount;
using test::writeFile;

const QStringList asNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};

class CliHistoryFailureTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    src = m_dir.filePath("card");
    dst = m_dir.filePath("archive");
    appData = m_dir.filePath("appdata");
    dataFolder = appData + "/Corvanta";
    writeFile(src + "/DCIM/IMG_0001.JPG", "one");
    writeFile(src + "/DCIM/IMG_0002.JPG", "two");
  }
  // Names that are not valid UTF-8 are more than QTemporaryDir can remove: rm takes bytes.
  void TearDown() override { QProcess::execute("rm", {"-rf", m_dir.path()}); }

  // Runs corvanta-cli; with `asUser`, as an ordinary user, whom permissions bind as they do not
  // bind root: as "nobody" (through setpriv, over a copy of the program the user may run) when
  // the tests run as root. False in `ran` where that is not possible here.
  test::CliOutcome run(const QStringList& arguments, bool asUser = false, bool* ran = nullptr) {
    QString program = QStringLiteral(CORVANTA_CLI_PATH);
    QStringList line = arguments;
    QString modules;
    if (asUser && test::runsAsRoot()) {
      if (QProcess::execute("setpriv", asNobody + QStringList{"true"}) != 0) {
        if (ran != nullptr) {
          *ran = false;
        }
        return {};
      }
      ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
      const QString copy = m_dir.filePath("corvanta-cli");
      if (!QFile::exists(copy)) {
        EXPECT_TRUE(QFile::copy(program, copy));
        ::chmod(QFile::encodeName(copy).constData(), 0755);
        // The modules too (the verification's digests), where the user reaches them: the build
        // folder may lie in a folder of root's alone.
        const QDir built(qEnvironmentVariable("CORVANTA_MODULE_DIR"));
        QDir().mkpath(m_dir.filePath("modules"));
        for (const QString& module : built.entryList({"*.so"}, QDir::Files)) {
          EXPECT_TRUE(QFile::copy(built.filePath(module), m_dir.filePath("modules/" + module)));
        }
      }
      modules = m_dir.filePath("modules");
      QDir().mkpath(dst);
      EXPECT_EQ(QProcess::execute("chown", {"-R", "nobody:nogroup", dst}), 0);
      line = asNobody + QStringList{copy} + arguments;
      program = QStringLiteral("setpriv");
    }
    if (ran != nullptr) {
      *ran = true;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("APPDATA", appData);
    environment.insert("HOME", m_dir.path());
    if (!modules.isEmpty()) {
      environment.insert("CORVANTA_MODULE_DIR", modules);
    }
    process.setProcessEnvironment(environment);
    process.start(program, line);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

  QTemporaryDir m_dir;
  QString src;
  QString dst;
  QString appData;
  QString dataFolder;
};

// The import's copies are good, but a script that formats the card next must learn that a later
// --new-only would not know them: the summary says why, and the status is 3.
TEST_F(CliHistoryFailureTest, AnImportItCannotRecordSaysWhyAndExitsThree) {
  struct Case {
    const char* name;
    const char* reason;
    bool asUser;  // the data folder's permissions must bind
  };
  const Case cases[] = {
      {"a folder where the file should be",
       "a folder is where its file import_history.sqlite3 should be", false},
      {"a read-only data folder", "the data folder is read-only", true},
      {"a data folder that cannot be made", "the data folder cannot be made (Permission denied)",
       true},
      {"a full disk", "the disk is full", false},
      {"a later format", "it is of a later format than this version knows", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(appData).removeRecursively();
    QDir(dst).removeRecursively();
    std::optional<test::TmpfsVolume> volume;
    if (c.name == std::string_view("a folder where the file should be")) {
      ASSERT_TRUE(QDir().mkpath(dataFolder + "/import_history.sqlite3"));
    } else if (c.name == std::string_view("a read-only data folder")) {
      ASSERT_TRUE(QDir().mkpath(dataFolder));
      ::chmod(QFile::encodeName(dataFolder).constData(), 0555);
      ::chmod(QFile::encodeName(appData).constData(), 0755);
    } else if (c.name == std::string_view("a data folder that cannot be made")) {
      ASSERT_TRUE(QDir().mkpath(appData));
      ::chmod(QFile::encodeName(appData).constData(), 0555);
    } else if (c.name == std::string_view("a later format")) {
      // Left as it is, neither written nor set aside.
      ASSERT_TRUE(QDir().mkpath(dataFolder));
      ASSERT_EQ(QProcess::execute("sqlite3", {dataFolder + "/import_history.sqlite3",
                                              "CREATE TABLE t (x); PRAGMA user_version = 5;"}),
                0);
    } else {
      volume.emplace(dataFolder, "64k");
      if (!volume->mounted) {
        std::printf("[  SKIPPED ] %s: a tmpfs is mounted by root only\n", c.name);
        continue;
      }
      // Filled to the last block.
      QFile filler(dataFolder + "/filler");
      ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
      const QByteArray block(4096, 'f');
      while (filler.write(block) == block.size() && filler.flush()) {
      }
    }
    bool ran = true;
    const test::CliOutcome import =
        run({"import", src, dst, "--new-only", "--verify", "--quiet"}, c.asUser, &ran);
    if (!ran) {
      std::printf("[  SKIPPED ] %s: setpriv cannot switch to the user nobody here\n", c.name);
      continue;
    }
    EXPECT_EQ(import.status, 3) << import.out.toStdString() << import.err.toStdString();
    EXPECT_TRUE(import.out.startsWith("Completed (verified): " + dst)) << import.out.toStdString();
    EXPECT_TRUE(import.out.contains(QStringLiteral("\n  not recorded in the import history: %1\n")
                                        .arg(QLatin1StringView(c.reason))))
        << import.out.toStdString();
    EXPECT_EQ(summaryCount(import.out, "copied"), 2);
    EXPECT_EQ(readFile(dst + "/IMG_0002.JPG"), "two");
    ::chmod(QFile::encodeName(appData).constData(), 0755);
    ::chmod(QFile::encodeName(dataFolder).constData(), 0755);
  }
  // A history that records is silent, and the status is 0.
  QDir(appData).removeRecursively();
  QDir(dst).removeRecursively();
  const test::CliOutcome recorded = run({"import", src, dst, "--quiet"});
  EXPECT_EQ(recorded.status, 0) << recorded.out.toStdString();
  EXPECT_FALSE(recorded.out.contains("import history")) << recorded.out.toStdString();
}

// "No imports recorded" is said of a history that does not exist, never of one that could not be
// read: that one is an error, with the reason.
TEST_F(CliHistoryFailureTest, TheHistoryCommandsFailOnAHistoryTheyCannotRead) {
  for (const QStringList& command :
       {QStringList{"history"}, QStringList{"history", "verify", dst}}) {
    SCOPED_TRACE(command.join(' ').toStdString());
    QDir(appData).removeRecursively();
    const test::CliOutcome none = run(command);
    EXPECT_EQ(none.status, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.startsWith(command.size() == 1 ? "No imports recorded yet"
                                                        : "No verified copies recorded under"))
        << none.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dataFolder + "/import_history.sqlite3"));

    ASSERT_TRUE(QDir().mkpath(dataFolder + "/import_history.sqlite3"));
    const test::CliOutcome folder = run(command);
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.out, QString());
    EXPECT_TRUE(folder.err.contains(
        QStringLiteral("corvanta-cli history: the import history %1/import_history.sqlite3 "
                       "cannot be read: a folder is where its file import_history.sqlite3 "
                       "should be\n")
            .arg(dataFolder)))
        << folder.err.toStdString();

    // A history holding records, that this user may not read.
    QDir(appData).removeRecursively();
    ASSERT_EQ(run({"import", src, dst, "--verify", "--quiet"}).status, 0);
    const QString file = dataFolder + "/import_history.sqlite3";
    ::chmod(QFile::encodeName(file).constData(), 0);
    bool ran = true;
    const test::CliOutcome unreadable = run(command, true, &ran);
    ::chmod(QFile::encodeName(file).constData(), 0644);
    if (!ran) {
      std::printf("[  SKIPPED ] an unreadable file: setpriv cannot switch to the user nobody\n");
      continue;
    }
    EXPECT_EQ(unreadable.status, 1) << unreadable.out.toStdString();
    EXPECT_TRUE(
        unreadable.err.contains("cannot be read: its file cannot be read (permission denied)\n"))
        << unreadable.err.toStdString();
  }
}

#ifdef Q_OS_UNIX
// Makes a file whose name is the bytes `name`, with `content` and the modification time `time`.
void writeNamed(const QByteArray& folder, const QByteArray& name, const QByteArray& content,
                time_t time) {
  const QByteArray path = folder + '/' + name;
  const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path.toStdString();
  ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
  const timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

QByteArray readNamed(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY);
  if (fd < 0) {
    return "(missing)";
  }
  QByteArray content(64, '\0');
  const ssize_t read = ::read(fd, content.data(), size_t(content.size()));
  ::close(fd);
  content.resize(read < 0 ? 0 : qsizetype(read));
  return content;
}

#endif  // Q_OS_UNIX

// A name is bytes: "bad\x80.JPG", "bad\x81.JPG" and "bad?.JPG" are three files, recorded as three,
// and a copy is checked at the path it has.
TEST_F(CliHistoryFailureTest, NamesThatAreNotUtf8AreRecordedByteExact) {
#ifndef Q_OS_UNIX
  GTEST_SKIP() << "a name that is not UTF-8 is POSIX's: Windows' names are UTF-16";
#else
  const QByteArray card = QFile::encodeName(src) + "/DCIM";
  // Of one size and time, as the look-up of --new-only compares them; different bytes, as the
  // digests do.
  const time_t time = 1700000000;
  writeNamed(card, "bad?.JPG", "photo-q", time);
  writeNamed(card, "only\x82.JPG", "photo-2", time);
  const test::CliOutcome first =
      run({"import", src, dst, "--sort", "mirror", "--new-only", "--verify", "--quiet"});
  ASSERT_EQ(first.status, 0) << first.out.toStdString() << first.err.toStdString();
  EXPECT_EQ(summaryCount(first.out, "copied"), 4);  // with the two of SetUp

  // The card comes back with two more photos, never copied.
  writeNamed(card, "bad\x80.JPG", "photo-0", time);
  writeNamed(card, "bad\x81.JPG", "photo-1", time);
  const test::CliOutcome second =
      run({"import", src, dst, "--sort", "mirror", "--new-only", "--verify", "--quiet"});
  ASSERT_EQ(second.status, 0) << second.out.toStdString() << second.err.toStdString();
  EXPECT_EQ(summaryCount(second.out, "copied"), 2) << second.out.toStdString();
  EXPECT_EQ(summaryCount(second.out, "already imported"), 4);
  const QByteArray copies = QFile::encodeName(dst) + "/DCIM/";
  for (const auto& [name, content] :
       {std::pair<QByteArray, QByteArray>{"bad\x80.JPG", "photo-0"}, {"bad\x81.JPG", "photo-1"}}) {
    EXPECT_EQ(readNamed(copies + name), content) << name.toHex().toStdString();
  }

  const test::CliOutcome third =
      run({"import", src, dst, "--sort", "mirror", "--new-only", "--quiet"});
  EXPECT_EQ(summaryCount(third.out, "copied"), 0) << third.out.toStdString();
  EXPECT_EQ(summaryCount(third.out, "already imported"), 6);

  // Every copy is where its record says, with the bytes it was verified with.
  const test::CliOutcome verified = run({"history", "verify", dst});
  EXPECT_EQ(verified.status, 0) << verified.out.toStdString() << verified.err.toStdString();
  EXPECT_EQ(summaryCount(verified.out, "intact"), 6) << verified.out.toStdString();
  EXPECT_EQ(summaryCount(verified.out, "changed"), 0);
  EXPECT_EQ(summaryCount(verified.out, "missing"), 0);
#endif
}

}  // namespace
}  // namespace corvanta
