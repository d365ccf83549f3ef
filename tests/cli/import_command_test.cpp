// corvanta-cli import, run as a program on real folders.

#include "cli/import_command.h"

#include "corvanta_version.h"
#include "support/files.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace corvanta {
namespace {

using test::readFile;
using test::writeFile;

struct Outcome {
  int status = -1;
  QString out;
  QString err;
};

Outcome runCli(const QStringList& arguments, const QString& appData = QString()) {
  QProcess process;
  if (!appData.isEmpty()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("APPDATA", appData);
    process.setProcessEnvironment(environment);
  }
  process.start(QStringLiteral(CORVANTA_CLI_PATH), arguments);
  EXPECT_TRUE(process.waitForFinished(120000));
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

class CliImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    src = m_dir.filePath("card");
    dst = m_dir.filePath("backup");
  }
  QTemporaryDir m_dir;
  QString src;
  QString dst;
};

TEST_F(CliImportTest, ImportsWithTheGivenOptionsAndSummarises) {
  writeFile(src + "/DCIM/100/IMG_1.JPG", QByteArray(300000, 'a'));
  writeFile(src + "/DCIM/100/IMG_1.CR3", "raw");
  writeFile(src + "/DCIM/THUMBS/t.jpg", "thumb");
  writeFile(src + "/notes.txt", "notes");
  const Outcome first = runCli({"import", src, dst, "--sort", "byFolder", "--include", "JPG,cr3",
                                "--exclude=thumbs", "--verify", "--stats"});
  EXPECT_EQ(first.status, 0) << first.err.toStdString();
  EXPECT_TRUE(first.out.startsWith("Completed (verified): 2/2 files")) << first.out.toStdString();
  EXPECT_TRUE(first.out.contains("peak memory: ") && first.out.contains("largest event-loop gap"));
  EXPECT_EQ(readFile(dst + "/JPG/IMG_1.JPG"), QByteArray(300000, 'a'));
  EXPECT_EQ(readFile(dst + "/CR3/IMG_1.CR3"), "raw");
  EXPECT_FALSE(QFile::exists(dst + "/JPG/t.jpg"));
  // Not a terminal: one plain line per phase, no control characters.
  EXPECT_TRUE(first.err.contains("Scanning")) << first.err.toStdString();
  EXPECT_FALSE(first.err.contains(QChar(u'\r')) || first.err.contains(QChar(u'\x1b')));

  // Again with skip: nothing is copied twice; with the default (rename) and --quiet, copies.
  const Outcome skipped = runCli({"import", src, dst, "--sort=byFolder", "--include", "jpg",
                                  "--duplicates", "skip", "--quiet"});
  EXPECT_EQ(skipped.status, 0);
  EXPECT_TRUE(skipped.err.isEmpty()) << skipped.err.toStdString();
  EXPECT_FALSE(QFile::exists(dst + "/JPG/IMG_1 (1).JPG"));
  EXPECT_EQ(runCli({"import", src, dst, "--sort", "byFolder", "--include", ".JPG", "--quiet"})
                .status,
            0);
  EXPECT_TRUE(QFile::exists(dst + "/JPG/IMG_1 (1).JPG"));
}

TEST_F(CliImportTest, AFailureExitsOneWithTheJobsMessage) {
  const Outcome missing = runCli({"import", src, dst});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.startsWith("Failed: ")) << missing.out.toStdString();
  EXPECT_TRUE(missing.out.contains("Source folder not found"));
  EXPECT_FALSE(QFileInfo::exists(dst));
}

TEST_F(CliImportTest, BadUsageExitsTwoNamingTheProblemAndCreatesNothing) {
  writeFile(src + "/a.jpg", "a");
  const std::pair<QStringList, QString> cases[] = {
      {{"import", src, dst, "--sort", "byday"}, "unknown sort mode 'byday'"},
      {{"import", src, dst, "--duplicates", "Skip"}, "unknown duplicate action 'Skip'"},
      {{"import", src}, "missing DESTINATION"},
      {{"import"}, "missing SOURCE and DESTINATION"},
      {{"import", src, dst, "--fast"}, "unknown option '--fast'"},
      {{"import", src, dst, "--sort"}, "option --sort needs a value"},
      {{"import", src, dst, "--verify=yes"}, "option --verify takes no value"},
      {{"import", src, dst, "extra"}, "unexpected argument 'extra'"},
      {{"export", src, dst}, "unknown command 'export'"},
  };
  for (const auto& [arguments, message] : cases) {
    const Outcome outcome = runCli(arguments);
    EXPECT_EQ(outcome.status, 2) << message.toStdString();
    EXPECT_TRUE(outcome.err.section('\n', 0, 0).contains(message)) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains("Usage:"));
    EXPECT_TRUE(outcome.out.isEmpty());
  }
  EXPECT_FALSE(QFileInfo::exists(dst));
  EXPECT_EQ(runCli({"import", "--help"}).status, 0);
  const Outcome version = runCli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.contains(CORVANTA_VERSION));
}

TEST_F(CliImportTest, CtrlCLeavesAPartialFileThatTheNextRunFinishes) {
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
  ::kill(pid_t(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 130);
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).startsWith("Cancelled: "));
  const qint64 partial = QFileInfo(target).size();
  EXPECT_GT(partial, 0);
  EXPECT_LT(partial, content.size());

  const Outcome resumed = runCli({"import", src, dst, "--quiet"});
  EXPECT_EQ(resumed.status, 0) << resumed.out.toStdString();
  EXPECT_TRUE(readFile(target) == content);
  EXPECT_EQ(QDir(dst).entryList(QDir::Files), QStringList{"clip.mov"});
}

TEST_F(CliImportTest, PresetsAreListedAndUsedButNeverWritten) {
  const QString appData = m_dir.filePath("appdata");
  const QString presetsFile = appData + "/Corvanta/presets.json";
  // A missing file lists the defaults the app would write, and stays missing.
  const Outcome defaults = runCli({"presets"}, appData);
  EXPECT_EQ(defaults.status, 0);
  EXPECT_TRUE(defaults.out.startsWith("* basic \"Basic\"")) << defaults.out.toStdString();
  EXPECT_TRUE(defaults.out.contains("  default \"Custom\""));
  EXPECT_FALSE(QFileInfo::exists(appData));

  const QByteArray presets = QString(
      R"({"selectedPresetId":"shoot","presets":[)"
      R"({"id":"shoot","name":"Shoot","duplicateAction":"skip","sortMode":"byFolder",)"
      R"("baseDestinationPath":"%1","destinationSubfolderTemplate":"{SOURCE_NAME}",)"
      R"("includeExtensions":[".jpg"],"excludeFolders":["thumbs"]},)"
      R"({"id":"other","name":"shoot","sortMode":"mirror"},)"
      R"({"id":"nobase","name":"No base"}]})").arg(dst).toUtf8();
  writeFile(presetsFile, presets);
  writeFile(src + "/DCIM/IMG_1.JPG", "jpg");
  writeFile(src + "/DCIM/THUMBS/IMG_2.JPG", "thumb");
  writeFile(src + "/DCIM/CLIP.MP4", "mp4");

  const Outcome listed = runCli({"presets"}, appData);
  EXPECT_TRUE(listed.out.contains("\n* shoot \"Shoot\"\n")) << listed.out.toStdString();
  EXPECT_TRUE(listed.out.contains(dst));

  // An id wins over a name; without DESTINATION the preset's destination for the source.
  const Outcome byId = runCli({"import", src, "--preset", "shoot", "--quiet"}, appData);
  EXPECT_EQ(byId.status, 0) << byId.out.toStdString() << byId.err.toStdString();
  EXPECT_EQ(readFile(dst + "/card/JPG/IMG_1.JPG"), "jpg");
  EXPECT_FALSE(QFileInfo::exists(dst + "/card/JPG/IMG_2.JPG"));
  EXPECT_FALSE(QFileInfo::exists(dst + "/card/MP4"));

  // An option given on the command line wins over the preset's value.
  const Outcome overridden = runCli(
      {"import", src, dst + "/flat", "--preset", "Shoot", "--sort", "none", "--include", "mp4", "--quiet"},
      appData);
  EXPECT_EQ(overridden.status, 0);
  EXPECT_EQ(readFile(dst + "/flat/CLIP.MP4"), "mp4");

  const Outcome noBase = runCli({"import", src, "--preset", "No base"}, appData);
  EXPECT_EQ(noBase.status, 2);
  EXPECT_TRUE(noBase.err.contains("No base does not have a saved destination yet."));
  const Outcome unknown = runCli({"import", src, dst, "--preset", "Holiday"}, appData);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.contains("unknown preset 'Holiday'"));
  EXPECT_EQ(readFile(presetsFile), presets);  // never written
  EXPECT_FALSE(QFileInfo::exists(dst + "/card/CLIP.MP4"));
}

TEST(CliImportArguments, ListsAreSplitAndRepeatable) {
  const auto parsed = cli::parseImportArguments(
      {"a", "b", "--include", "jpg,,CR3", "--include=mp4", "--exclude", "thumbs,misc", "--", "-odd"});
  // "--" ends the options: "-odd" would be a third path.
  ASSERT_TRUE(std::holds_alternative<QString>(parsed));
  const auto ok = cli::parseImportArguments(
      {"--include", "jpg,,CR3", "--include=mp4", "--exclude", "thumbs,misc", "--", "-a", "b"});
  ASSERT_TRUE(std::holds_alternative<cli::ImportOptions>(ok));
  const auto& options = std::get<cli::ImportOptions>(ok);
  EXPECT_EQ(options.includeExtensions, (QStringList{"jpg", "CR3", "mp4"}));
  EXPECT_EQ(options.excludeFolders, (QStringList{"thumbs", "misc"}));
  EXPECT_EQ(options.source, "-a");
  EXPECT_FALSE(options.duplicateAction.has_value());  // the preset's, else rename
  EXPECT_FALSE(options.sortMode.has_value());
}

}  // namespace
}  // namespace corvanta
