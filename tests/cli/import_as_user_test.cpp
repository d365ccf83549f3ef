// corvanta-cli run by an ordinary user over destination files that belong to someone else: what
// a share or a card mounted for another user looks like. The tests run as root, so the import
// runs as "nobody" through setpriv.

#include "support/files.h"
#include "support/platform.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

using test::readFile;
using test::writeFile;

const QStringList asNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};

class CliAsUserTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test::runsAsRoot()) {
      GTEST_SKIP() << "needs root to run the import as another user";
    }
    if (QProcess::execute("setpriv", asNobody + QStringList{"true"}) != 0) {
      GTEST_SKIP() << "setpriv cannot switch to the user nobody here";
    }
    ASSERT_TRUE(m_dir.isValid());
    // The user reaches the folder, a copy of the program and the source; the destination folder
    // is its own.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    cli = m_dir.filePath("corvanta-cli");
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_CLI_PATH), cli));
    ::chmod(QFile::encodeName(cli).constData(), 0755);
    src = m_dir.filePath("card");
    dst = m_dir.filePath("backup");
    QDir().mkpath(src);
    QDir().mkpath(dst);
    ASSERT_EQ(QProcess::execute("chown", {"nobody:nogroup", dst}), 0);
    // The user's own data folder, where its imports keep their history.
    QDir().mkpath(m_dir.filePath("appdata"));
    ASSERT_EQ(QProcess::execute("chown", {"nobody:nogroup", m_dir.filePath("appdata")}), 0);
  }

  // A file at the destination that belongs to root, with the given permissions.
  void rootOwnedTarget(const QString& name, const QByteArray& content, mode_t mode) {
    writeFile(dst + "/" + name, content);
    ::chmod(QFile::encodeName(dst + "/" + name).constData(), mode);
  }

  int importAsNobody(const QStringList& options, QString* errors = nullptr) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_dir.path());
    environment.insert("APPDATA", m_dir.filePath("appdata"));
    process.setProcessEnvironment(environment);
    process.start("setpriv", asNobody + QStringList{cli, "import", src, dst} + options);
    EXPECT_TRUE(process.waitForFinished(120000));
    if (errors) {
      *errors = QString::fromUtf8(process.readAllStandardError());
    }
    return process.exitCode();
  }

  QTemporaryDir m_dir;
  QString cli;
  QString src;
  QString dst;
};

TEST_F(CliAsUserTest, ACopyWhoseTimeCannotBeKeptStillCounts) {
  // The user may write the file but not set its time (it is not the owner).
  const QByteArray content(5000, 'n');
  writeFile(src + "/a.jpg", content);
  writeFile(src + "/b.jpg", content + "b");
  rootOwnedTarget("a.jpg", "old", 0666);
  rootOwnedTarget("b.jpg", "old", 0666);
  QString errors;
  EXPECT_EQ(importAsNobody({"--duplicates", "overwrite"}, &errors), 0) << qPrintable(errors);
  EXPECT_EQ(readFile(dst + "/a.jpg"), content);
  EXPECT_EQ(readFile(dst + "/b.jpg"), content + "b");
  // One warning for the job, not one per file.
  EXPECT_EQ(errors.count("keep their own modification time"), 1) << qPrintable(errors);
}

TEST_F(CliAsUserTest, APartialCopyThatCannotBeReadFailsTheImportInsteadOfCountingAsDone) {
  QByteArray content(1000, Qt::Uninitialized);
  for (int i = 0; i < content.size(); ++i) {
    content[i] = char(i % 251);
  }
  writeFile(src + "/a.jpg", content);
  rootOwnedTarget("a.jpg", content.left(400), 0600);  // unreadable for the user
  QString errors;
  EXPECT_EQ(importAsNobody({"--duplicates", "skip"}, &errors), 1) << qPrintable(errors);
  EXPECT_EQ(readFile(dst + "/a.jpg"), content.left(400));
}

}  // namespace
}  // namespace corvanta
