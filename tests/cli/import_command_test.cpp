// corvanta-cli import, run as a program on real folders.

#include "cli/import_command.h"
#include "cli/terminal_format.h"

#include "corvanta_version.h"
#include "support/cli_process.h"
#include "support/files.h"
#include "support/media_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

using test::readFile;
using test::runCli;
using test::summaryCount;
using test::writeFile;
using Outcome = test::CliOutcome;

// Runs corvanta-cli on folders in a temporary directory and checks its exit status, what it prints
// on both streams and the files it leaves behind. SetUp only computes paths, so the source and the
// destination do not exist until a test or the program makes them, and several tests rely on that
// when they assert that the destination is absent. Most runs go through runCli; a test that needs
// signals, standard input or raw bytes starts its own QProcess. The CliImportArguments tests at
// the end use no fixture: they call cli::parseImportArguments in-process and look at which
// alternative the result holds, options or an error text.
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

// The phases of a progress log, each once however many lines it had.
QStringList phasesOf(const QString& log) {
  // Cuts a progress line from the space before its percentage to its end, so "Completed (verified)
  // 100% 2/2 files ..." becomes "Completed (verified)". A line without a percentage is kept whole.
  static const QRegularExpression percent(QStringLiteral(" \\d+% .*$"));
  QStringList phases;
  for (QString line : log.split(u'\n', Qt::SkipEmptyParts)) {
    line.remove(percent);
    // Compares with the last entry only, so a phase that comes back after another is listed again:
    // Copying, Copying, Verifying, Copying gives three entries. That keeps the order of phases
    // visible to the caller.
    if (phases.isEmpty() || phases.last() != line) {
      phases.append(line);
    }
  }
  return phases;
}

// Puts one photo among four pieces of clutter: a resource fork, a Finder file, a deleted picture
// and a system folder. The default import must take one file, and --all-files must take five from
// the same card.
TEST_F(CliImportTest, CardClutterStaysBehindUnlessAllFilesAreAsked) {
  writeFile(src + "/DCIM/100CANON/IMG_0001.JPG", "photo");
  writeFile(src + "/DCIM/100CANON/._IMG_0001.JPG", "resource fork");
  writeFile(src + "/DCIM/.DS_Store", "finder");
  writeFile(src + "/.Trashes/501/IMG_0000.JPG", "deleted");
  writeFile(src + "/System Volume Information/IndexerVolumeGuid", "guid");
  const Outcome skipped = runCli({"import", src, dst, "--quiet"});
  ASSERT_EQ(skipped.status, 0) << skipped.err.toStdString();
  // Without --sort the layout is flat, so the photo lands at the top of the destination without
  // its DCIM folders. QDir::Hidden is needed because the dot files would otherwise be missing from
  // the listing and the check would pass even if they had been copied.
  EXPECT_EQ(QDir(dst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"IMG_0001.JPG"});
  // The total is 1, not 5: files left behind as clutter do not count towards the work to do.
  EXPECT_TRUE(skipped.out.contains("1 of 1 files done")) << skipped.out.toStdString();

  // A folder of its own keeps the second run apart from the photo already copied. The mirror
  // layout keeps source paths, so the deleted picture can be looked up under its .Trashes path.
  const QString all = dst + "/all";
  const Outcome everything =
      runCli({"import", src, all, "--all-files", "--sort", "mirror", "--quiet"});
  ASSERT_EQ(everything.status, 0) << everything.err.toStdString();
  EXPECT_TRUE(everything.out.contains("5 of 5 files done")) << everything.out.toStdString();
  EXPECT_EQ(readFile(all + "/.Trashes/501/IMG_0000.JPG"), "deleted");
}

// Four runs over one card and one destination, and their order matters: the first fills the JPG
// folder, the second and third must find their file already there, and the fourth runs after that
// file has been replaced by another.
TEST_F(CliImportTest, ImportsWithTheGivenOptionsAndSaysWhatItDid) {
  writeFile(src + "/DCIM/100/IMG_1.JPG", QByteArray(300000, 'a'));
  writeFile(src + "/DCIM/100/IMG_1.CR3", "raw");
  writeFile(src + "/DCIM/THUMBS/t.jpg", "thumb");
  writeFile(src + "/notes.txt", "notes");
  // Mixes the accepted spellings: a value as its own argument or after "=", and names in another
  // case than on the card. The extension list drops notes.txt, and "thumbs" drops the THUMBS
  // folder, which leaves two files.
  const Outcome first = runCli({"import", src, dst, "--sort", "Type", "--include", "JPG,cr3",
                                "--exclude=thumbs", "--verify", "--stats"});
  EXPECT_EQ(first.status, 0) << first.err.toStdString();
  EXPECT_EQ(readFile(dst + "/JPG/IMG_1.JPG"), QByteArray(300000, 'a'));
  EXPECT_EQ(readFile(dst + "/CR3/IMG_1.CR3"), "raw");
  EXPECT_FALSE(QFile::exists(dst + "/JPG/t.jpg"));
  // The 300000 bytes of the JPG plus the 3 bytes of "raw". The text comes from the program's own
  // formatter, so a change of number format does not break the test.
  const QString size = cli::formatBytes(300003);
  // The phase and the destination, then the numbers of the last progress line, then each kind.
  EXPECT_TRUE(first.out.startsWith(QStringLiteral("Completed (verified): %1\n"
                                                  "  2 of 2 files done, %2 of %2 (100%)\n")
                                       .arg(dst, size)))
      << first.out.toStdString();
  EXPECT_EQ(summaryCount(first.out, "copied"), 2);
  EXPECT_EQ(summaryCount(first.out, "verified"), 2);
  EXPECT_EQ(summaryCount(first.out, "already there (skipped)"), 0);
  EXPECT_EQ(summaryCount(first.out, "written under a new name"), 0);
  EXPECT_EQ(summaryCount(first.out, "continued from a partial copy"), 0);
  // The size is escaped so that a character such as a decimal point is matched literally. Time and
  // speed vary from run to run, so only their shape is checked: something, a comma, then something
  // ending in "/s".
  EXPECT_TRUE(
      first.out.contains(QRegularExpression(QStringLiteral("\n  %1 written in [^\n]+, [^\n]+/s\n")
                                                .arg(QRegularExpression::escape(size)))))
      << first.out.toStdString();
  EXPECT_FALSE(first.out.contains("To continue"));
  EXPECT_TRUE(first.out.contains("peak memory: ") && first.out.contains("largest event-loop gap"));
  // Not a terminal: plain lines, one phase shown while files are copied and verified, and the
  // last line agrees with the summary.
  EXPECT_FALSE(first.err.contains(QChar(u'\r')) || first.err.contains(QChar(u'\x1b')));
  // Only the last two phases are pinned, so whatever is reported before the copying starts may
  // change without breaking this.
  const QStringList phases = phasesOf(first.err);
  EXPECT_EQ(phases.mid(phases.size() - 2),
            (QStringList{"Copying and verifying", "Completed (verified)"}))
      << first.err.toStdString();
  // QStringList::contains compares whole entries, so "Copying and verifying" does not count as
  // "Copying" here.
  EXPECT_FALSE(phases.contains("Verifying") || phases.contains("Copying"));
  EXPECT_TRUE(
      first.err.endsWith(QStringLiteral("\nCompleted (verified) 100% 2/2 files %1/%1\n").arg(size)))
      << first.err.toStdString();

  // Again with skip: nothing is written, so no speed is claimed.
  const Outcome skipped = runCli({"import", src, dst, "--sort=byfolder", "--include", "jpg",
                                  "--exclude", "thumbs", "--duplicates", "SKIP", "--quiet"});
  EXPECT_EQ(skipped.status, 0);
  EXPECT_TRUE(skipped.err.isEmpty()) << skipped.err.toStdString();
  EXPECT_EQ(summaryCount(skipped.out, "already there (skipped)"), 1) << skipped.out.toStdString();
  EXPECT_EQ(summaryCount(skipped.out, "copied"), 0);
  EXPECT_FALSE(skipped.out.contains("verified"));
  // The pattern allows no comma before the line end. In the first run a comma came before the
  // speed, so a match here means that the speed was left out.
  EXPECT_TRUE(skipped.out.contains(QRegularExpression("\n  0 B written in [^,\n]+\n")))
      << skipped.out.toStdString();
  EXPECT_FALSE(QFile::exists(dst + "/JPG/IMG_1 (1).JPG"));

  // With the default (rename): a copy of its very file is found there as the file's own; beside
  // another file of the name, a copy under a new name.
  const Outcome again = runCli({"import", src, dst, "--sort", "type", "--include", ".JPG",
                                "--exclude", "THUMBS", "--quiet"});
  EXPECT_EQ(again.status, 0);
  // No --duplicates is given, so this is the default action. It must recognise the identical file
  // and count it as skipped instead of making "IMG_1 (1).JPG".
  EXPECT_EQ(summaryCount(again.out, "already there (skipped)"), 1) << again.out.toStdString();
  EXPECT_FALSE(QFile::exists(dst + "/JPG/IMG_1 (1).JPG"));
  // Different content under the same name turns the next run from "already there" into a real name
  // conflict, which is what makes the default action rename.
  writeFile(dst + "/JPG/IMG_1.JPG", "another photo");
  const Outcome renamed = runCli({"import", src, dst, "--sort", "type", "--include", ".JPG",
                                  "--exclude", "THUMBS", "--quiet"});
  EXPECT_EQ(renamed.status, 0);
  EXPECT_EQ(summaryCount(renamed.out, "written under a new name"), 1) << renamed.out.toStdString();
  // A renamed copy is counted under its own heading and not also as copied, so the counts of the
  // summary do not overlap.
  EXPECT_EQ(summaryCount(renamed.out, "copied"), 0);
  EXPECT_TRUE(renamed.out.contains(cli::formatBytes(300000) + " written in"));
  EXPECT_TRUE(QFile::exists(dst + "/JPG/IMG_1 (1).JPG"));
}

TEST_F(CliImportTest, ABackupCopyTakesTheSameLayoutAndTheSummaryNamesBoth) {
  writeFile(src + "/DCIM/100/IMG_1.JPG", QByteArray(300000, 'a'));
  writeFile(src + "/DCIM/100/IMG_1.CR3", "raw");
  const QString bak = m_dir.filePath("bak");
  const Outcome done =
      runCli({"import", src, dst, "--sort", "type", "--backup", bak, "--verify", "--quiet"});
  EXPECT_EQ(done.status, 0) << done.err.toStdString();
  // Both roots must hold the same relative paths and contents, since the layout chosen with --sort
  // applies to the backup too.
  for (const QString& root : {dst, bak}) {
    EXPECT_EQ(readFile(root + "/JPG/IMG_1.JPG"), QByteArray(300000, 'a'));
    EXPECT_EQ(readFile(root + "/CR3/IMG_1.CR3"), "raw");
  }
  EXPECT_TRUE(
      done.out.startsWith(QStringLiteral("Completed (verified): %1\n  backup: %2\n").arg(dst, bak)))
      << done.out.toStdString();
  // Two, not four: a file counts once although it was written to two folders.
  EXPECT_EQ(summaryCount(done.out, "verified"), 2);

  // "--backup=" passes an empty value, which is a usage error (status 2) rather than an import
  // without a backup.
  const Outcome empty = runCli({"import", src, dst, "--backup="});
  EXPECT_EQ(empty.status, 2);
  EXPECT_TRUE(empty.err.contains("--backup needs a folder")) << empty.err.toStdString();
}

TEST_F(CliImportTest, ABackupOnTheCardIsRefusedAndNothingIsWritten) {
  writeFile(src + "/DCIM/100/IMG_1.JPG", "photo");
  // The path goes down into DCIM and back up, so it resolves to a folder named backup directly
  // inside the source.
  const Outcome refused = runCli({"import", src, dst, "--backup", src + "/DCIM/../backup"});
  // Status 1 and not 2: the arguments are well formed, and it is the import that refuses the
  // folder. That is why a summary with an error line is printed on standard output.
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.startsWith("Failed: " + dst + "\n")) << refused.out.toStdString();
  EXPECT_TRUE(refused.out.contains("\n  error: Backup: the source folder or inside it\n"))
      << refused.out.toStdString();
  EXPECT_FALSE(refused.out.contains("To continue"));
  EXPECT_FALSE(QFileInfo::exists(dst));
  // The card must hold just what the test put there. Hidden entries are listed too, so a leftover
  // dot file would be noticed.
  EXPECT_EQ(QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"DCIM"});
}

TEST_F(CliImportTest, AFailureSaysWhatFailedAndWhere) {
  // Nothing has been written to src yet in this test, so the source folder really is missing. This
  // run has to come before the writeFile below, which creates it.
  const Outcome missing = runCli({"import", src, dst});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.startsWith("Failed: " + dst + "\n")) << missing.out.toStdString();
  EXPECT_TRUE(missing.out.contains("\n  error: Source folder not found: " + src + "\n"));
  EXPECT_FALSE(missing.out.contains("To continue"));  // nothing to continue
  EXPECT_FALSE(QFileInfo::exists(dst));

  // A folder where the copy belongs fails the file; its diagnostic line only without --quiet.
  writeFile(src + "/a.jpg", "a");
  // A folder takes the very path of the copy. Overwrite is used below so that the run has to deal
  // with that path and cannot step aside by skipping or renaming.
  QDir().mkpath(dst + "/a.jpg");
  const Outcome loud = runCli({"import", src, dst, "--duplicates", "overwrite"});
  EXPECT_EQ(loud.status, 1);
  EXPECT_TRUE(loud.err.contains("TRANSFER ERROR")) << loud.err.toStdString();
  const Outcome quiet = runCli({"import", src, dst, "--duplicates", "overwrite", "--quiet"});
  EXPECT_EQ(quiet.status, 1);
  // --quiet empties standard error but must not hide the failure: the status and the error line of
  // the summary on standard output stay.
  EXPECT_EQ(quiet.err, QString());
  EXPECT_TRUE(quiet.out.startsWith("Failed: ")) << quiet.out.toStdString();
  EXPECT_TRUE(quiet.out.contains("\n  error: ")) << quiet.out.toStdString();
}

// The backup folder goes while the import writes to it (the process is held while it goes): the
// import fails naming that folder, and the folder is not made again.
TEST_F(CliImportTest, ABackupFolderThatGoesMidImportFailsIt) {
#ifndef Q_OS_UNIX
  GTEST_SKIP() << "the program is held with SIGSTOP while its backup folder goes, and Windows "
                  "removes no folder that a running program writes in";
#else
  // Enough files that the import should still be busy when its first copy is seen. The number is
  // zero-padded to four digits, so 7 gives IMG_0007.JPG and the first file is IMG_0000.JPG.
  for (int i = 0; i < 2000; ++i) {
    writeFile(src + QString("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar('0')), QByteArray(4096, 'p'));
  }
  const QString bak = m_dir.filePath("bak");
  // Started directly and not through runCli, because the test needs the process id and has to act
  // while the program runs.
  QProcess cli;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("APPDATA", m_dir.filePath("app"));
  cli.setProcessEnvironment(environment);
  cli.start(QStringLiteral(CORVANTA_CLI_PATH), {"import", src, dst, "--backup", bak, "--quiet"});
  ASSERT_TRUE(cli.waitForStarted());
  const QString first = bak + "/IMG_0000.JPG";
  QElapsedTimer waited;
  waited.start();
  // Ends when the first backup copy shows up, when the program has exited, or after 60 seconds.
  // The pause is 100 microseconds, so that little is copied between the first file's appearance
  // and the stop.
  while (!QFileInfo::exists(first) && cli.state() == QProcess::Running &&
         waited.elapsed() < 60000) {
    ::usleep(100);
  }
  ASSERT_EQ(::kill(pid_t(cli.processId()), SIGSTOP), 0);
  // The loop above can also end by exit or timeout. This check makes sure that the backup had
  // really begun before its folder is taken away.
  ASSERT_TRUE(QFileInfo::exists(first));
  // Must happen while the program is stopped: a running import could add files to the folder
  // during the removal and make it fail.
  ASSERT_TRUE(QDir(bak).removeRecursively());
  // A stopped process never finishes, so it has to be resumed before the wait below.
  ASSERT_EQ(::kill(pid_t(cli.processId()), SIGCONT), 0);
  ASSERT_TRUE(cli.waitForFinished(120000));
  const QString out = QString::fromUtf8(cli.readAllStandardOutput());
  EXPECT_EQ(cli.exitCode(), 1) << out.toStdString();
  EXPECT_TRUE(out.startsWith("Failed: " + dst + "\n  backup: " + bak + "\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("\n  error: Backup: Path not found: " + bak + "\n"))
      << out.toStdString();
  EXPECT_FALSE(QFileInfo::exists(bak));
  // Fewer than 2000 files in the main destination shows that the import ended early instead of
  // carrying on without its backup.
  EXPECT_LT(QDir(dst).entryList(QDir::Files).size(), 2000);
#endif
}

// Each case pairs an argument list with a text that must be in the first line on standard error.
// The source exists and holds a file, so a refusal cannot come from a missing card.
TEST_F(CliImportTest, BadUsageExitsTwoNamingTheProblemAndCreatesNothing) {
  writeFile(src + "/a.jpg", "a");
  const std::pair<QStringList, QString> cases[] = {
      {{}, "Usage: corvanta-cli COMMAND"},
      {{"import", src, dst, "--sort", "byday"}, "unknown sort mode 'byday'"},
      {{"import", src, dst, "--duplicates", "never"}, "unknown duplicate action 'never'"},
      {{"import", src, dst, "--sort", "date", "--date-from", "exif"},
       "unknown date source 'exif' (file, capture)"},
      {{"import", src, dst, "--date-from", "capture"},
       "--date-from names the date folders: it needs --sort byDate"},
      {{"import", src, dst, "--include", "*.jpg"},
       "--include takes extensions, like jpg,cr3; not '*.jpg'"},
      {{"import", src, dst, "--include", "jpg,IMG_?.cr3"}, "not 'IMG_?.cr3'"},
      {{"import", src, dst, "--include=raw/cr3"}, "not 'raw/cr3'"},
      {{"import", src, dst, "--exclude", "thumbs,DCIM/THUMBS"},
       "--exclude takes bare folder names, like thumbs,misc; not 'DCIM/THUMBS'"},
      {{"import", src, dst, "--exclude", "._*"}, "not '._*'"},
      {{"import", src, dst, "--exclude=IMG_?"}, "not 'IMG_?'"},
      {{"import", src}, "missing DESTINATION"},
      {{"import"}, "missing SOURCE and DESTINATION"},
      {{"import", src, dst, "--fast"}, "unknown option '--fast'"},
      {{"import", src, dst, "--sort"}, "option --sort needs a value"},
      {{"import", src, dst, "--verify=yes"}, "option --verify takes no value"},
      {{"import", src, dst, "extra"}, "unexpected argument 'extra'"},
      {{"presets", "all"}, "unexpected argument 'all'"},
      {{"export", src, dst}, "unknown command 'export'"},
  };
  for (const auto& [arguments, message] : cases) {
    const Outcome outcome = runCli(arguments);
    EXPECT_EQ(outcome.status, 2) << message.toStdString();
    EXPECT_TRUE(outcome.err.section('\n', 0, 0).contains(message)) << outcome.err.toStdString();
    // With no arguments the usage text itself is printed, so there is no "Try ..." line to check.
    // An unknown command such as export points to the general help, because it has no help of its
    // own.
    if (arguments.isEmpty()) {
      EXPECT_TRUE(outcome.err.contains("Usage:"));
    } else {
      // The reason, then one line that says where the help is, as GNU tools do.
      const QString help = arguments.first() == "import" || arguments.first() == "presets"
                               ? "corvanta-cli " + arguments.first() + " --help"
                               : QStringLiteral("corvanta-cli help");
      // Takes everything from the second line on, so equality also proves that nothing follows the
      // hint.
      EXPECT_EQ(outcome.err.section('\n', 1), "Try '" + help + "'.\n") << outcome.err.toStdString();
    }
    EXPECT_TRUE(outcome.out.isEmpty());
  }
  // Checked once after the whole table: a single case that created the destination would fail it.
  EXPECT_FALSE(QFileInfo::exists(dst));
  const Outcome version = runCli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.contains(CORVANTA_VERSION));
}

// Help must win over other problems on the command line: one case has the bad sort mode "byday"
// before -h and still exits 0 with the import's help on standard output.
TEST_F(CliImportTest, EveryCommandHasHelp) {
  const std::pair<QStringList, QString> cases[] = {
      {{"-h"}, "Usage: corvanta-cli COMMAND"},
      {{"--help"}, "Usage: corvanta-cli COMMAND"},
      {{"help"}, "Usage: corvanta-cli COMMAND"},
      {{"import", "--help"}, "Usage: corvanta-cli import"},
      {{"help", "import"}, "Usage: corvanta-cli import"},
      {{"import", src, dst, "--sort", "byday", "-h"}, "Usage: corvanta-cli import"},
      {{"presets", "--help"}, "Usage: corvanta-cli presets"},
      {{"presets", "-h"}, "Usage: corvanta-cli presets"},
      {{"watch", "--help"}, "Usage: corvanta-cli watch"},
      {{"help", "watch"}, "Usage: corvanta-cli watch"},
  };
  // Only a path at this point. It is handed to the runs as their data folder, and the check after
  // the loop proves that asking for help does not create it.
  const QString appData = m_dir.filePath("appdata");
  for (const auto& [arguments, usage] : cases) {
    const Outcome outcome = runCli(arguments, appData);
    EXPECT_EQ(outcome.status, 0) << arguments.join(' ').toStdString();
    EXPECT_TRUE(outcome.out.startsWith(usage)) << outcome.out.toStdString();
    EXPECT_EQ(outcome.err, QString());
  }
  EXPECT_FALSE(QFileInfo::exists(dst));
  EXPECT_FALSE(QFileInfo::exists(appData));
  // The import's help says how to continue; the presets' help where the file is.
  const QString importHelp = runCli({"import", "--help"}).out;
  EXPECT_TRUE(importHelp.contains("run the same import again with --duplicates skip"));
  // 143 is 128 + 15, the status a shell reports for a process ended by SIGTERM (signal 15).
  EXPECT_TRUE(importHelp.contains("143 terminated (SIGTERM)"));
  EXPECT_TRUE(importHelp.contains("3 completed but not recorded in the import history"));
  EXPECT_TRUE(importHelp.contains("--date-from TIME     which day names the folders of --sort"));
  // Both commands that print names say how they are escaped.
  EXPECT_TRUE(importHelp.contains(
      test::comparableText(QStringLiteral("is written \\xHH (ESC as \\x1b, a newline as \\x0a)"))));
  EXPECT_TRUE(runCli({"history", "--help"}, appData)
                  .out.contains(test::comparableText(QStringLiteral("is written \\xHH"))));
  EXPECT_TRUE(importHelp.contains("--backup DIR may not be SOURCE or lie inside it"));
  EXPECT_TRUE(runCli({"presets", "--help"}, appData)
                  .out.contains("Presets file here: " + appData + "/Corvanta/presets.json"));
}

TEST_F(CliImportTest, AFolderWhoseNameIsNotUtf8IsImported) {
#ifndef Q_OS_UNIX
  GTEST_SKIP() << "a name that is not UTF-8 is POSIX's: Windows' names are UTF-16";
#else
  // Such names are bytes: the test makes and passes them with the system's own calls and a shell.
  const QByteArray folder = QFile::encodeName(m_dir.path()) + "/card\xff";
  // The byte 0xFF cannot occur in UTF-8, so the name would not survive a trip through QString. It
  // stays a QByteArray from here to the system calls.
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  const int fd = ::open((folder + "/a.jpg").constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "photo", 5), 5);
  ::close(fd);
  QProcess shell;
  // The arguments after the script become $0 (the program), $1 (the temporary folder) and $2 (the
  // destination). printf makes the byte from octal 377, which is 0xFF, so only plain text passes
  // through QProcess. With exec the program replaces the shell, and the exit code read below is
  // its own.
  shell.start("sh", {"-c", R"sh(exec "$0" import "$1/card$(printf '\377')" "$2" --sort mirror)sh",
                     CORVANTA_CLI_PATH, m_dir.path(), dst});
  ASSERT_TRUE(shell.waitForFinished(60000));
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardOutput().toStdString();
  EXPECT_EQ(readFile(dst + "/a.jpg"), "photo");
#endif
}

TEST_F(CliImportTest, NamesThatHoldControlCharactersArePrintedEscapedOneRecordALine) {
  using test::hostileName;
  using test::hostileNameShown;
  using test::rawControlIn;
  // The source, destination, backup and file names all carry the control characters, so a path
  // printed unescaped on either stream would show up.
  const QString card = m_dir.filePath("card" + hostileName);
  const QString out = m_dir.filePath("out" + hostileName);
  const QString bak = m_dir.filePath("bak" + hostileName);
  const QString file = "/IMG" + hostileName + ".JPG";
  writeFile(card + file, "photo");
  const Outcome done = runCli({"import", card, out, "--backup", bak, "--verify"});
  ASSERT_EQ(done.status, 0) << done.err.toStdString();
  EXPECT_EQ(readFile(out + file), "photo");  // the copy keeps the name as it is
  EXPECT_EQ(rawControlIn(done.out), std::nullopt) << done.out.toStdString();
  EXPECT_EQ(rawControlIn(done.err), std::nullopt) << done.err.toStdString();
  const QStringList lines = done.out.split('\n', Qt::SkipEmptyParts);
  // Stops the test here if lines are missing, since lines[0] and lines[1] are read next.
  ASSERT_GE(lines.size(), 3) << done.out.toStdString();
  EXPECT_EQ(lines[0], "Completed (verified): " + m_dir.filePath("out" + hostileNameShown));
  EXPECT_EQ(lines[1], "  backup: " + m_dir.filePath("bak" + hostileNameShown));
  // The remaining lines must be indented. A raw newline in a name would split a record, and its
  // second half would start a line without the two spaces.
  for (const QString& line : lines.mid(2)) {
    EXPECT_TRUE(line.startsWith("  ")) << line.toStdString();  // no record of its own
  }

  // A failure names the file, in the summary and in the diagnostic on standard error.
  const QString blocked = m_dir.filePath("blocked" + hostileName);
  // A folder in the place of the file makes the copy fail, so that the file's name has to appear
  // in the error messages.
  QDir().mkpath(blocked + file);
  const Outcome failed = runCli({"import", card, blocked, "--duplicates", "overwrite"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(rawControlIn(failed.out), std::nullopt) << failed.out.toStdString();
  EXPECT_EQ(rawControlIn(failed.err), std::nullopt) << failed.err.toStdString();
  EXPECT_TRUE(
      failed.out.startsWith("Failed: " + m_dir.filePath("blocked" + hostileNameShown) + "\n"))
      << failed.out.toStdString();
  EXPECT_TRUE(failed.err.contains("TRANSFER ERROR")) << failed.err.toStdString();
  EXPECT_TRUE(failed.err.contains("/IMG" + hostileNameShown + ".JPG")) << failed.err.toStdString();
  // The usage errors name what they were given the same way.
  const Outcome usage = runCli({"import", card, out, "extra" + hostileName});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.err.startsWith("corvanta-cli import: unexpected argument 'extra" +
                                   hostileNameShown + "'\n"))
      << usage.err.toStdString();
}

TEST_F(CliImportTest, PresetsAreListedAndUsedButNeverWritten) {
  const QString appData = m_dir.filePath("appdata");
  const QString presetsFile = appData + "/Corvanta/presets.json";
  // A missing file lists the defaults the app would write, and stays missing.
  const Outcome defaults = runCli({"presets"}, appData);
  EXPECT_EQ(defaults.status, 0);
  EXPECT_TRUE(defaults.out.startsWith("* basic \"Basic\"")) << defaults.out.toStdString();
  EXPECT_TRUE(defaults.out.contains("  default \"Custom\""));
  // Not even the data folder may appear: listing the defaults is purely a read.
  EXPECT_FALSE(QFileInfo::exists(appData));

  // The name of the second preset equals the id of the first, "shoot", which sets up the
  // id-or-name conflict tested below. The third has no base destination. %1 receives the
  // destination folder of this test.
  const QByteArray presets =
      QString(R"({"selectedPresetId":"shoot","presets":[)"
              R"({"id":"shoot","name":"Shoot","duplicateAction":"skip","sortMode":"byFolder",)"
              R"("baseDestinationPath":"%1","destinationSubfolderTemplate":"{SOURCE_NAME}",)"
              R"("includeExtensions":[".jpg"],"excludeFolders":["thumbs"],"ejectWhenDone":true},)"
              R"({"id":"other","name":"shoot","sortMode":"mirror"},)"
              R"({"id":"nobase","name":"No base"}]})")
          .arg(dst)
          .toUtf8();
  writeFile(presetsFile, presets);
  writeFile(src + "/DCIM/IMG_1.JPG", "jpg");
  writeFile(src + "/DCIM/THUMBS/IMG_2.JPG", "thumb");
  writeFile(src + "/DCIM/CLIP.MP4", "mp4");

  const Outcome listed = runCli({"presets"}, appData);
  EXPECT_TRUE(listed.out.contains("\n* shoot \"Shoot\"\n")) << listed.out.toStdString();
  // The preset "other" follows with two spaces in place of "* ", which marks the selected one.
  EXPECT_TRUE(listed.out.contains("    eject when done      yes\n  other"))
      << listed.out.toStdString();
  EXPECT_TRUE(listed.out.contains(dst));

  // An id wins over a name; without DESTINATION the preset's destination for the source.
  const Outcome byId = runCli({"import", src, "--preset", "shoot", "--quiet"}, appData);
  EXPECT_EQ(byId.status, 0) << byId.out.toStdString() << byId.err.toStdString();
  // The path joins the parts of the preset: its base folder, {SOURCE_NAME} filled with "card", the
  // last part of the source path, and JPG from the byFolder layout. Had the name won over the id,
  // the preset with the mirror layout and no base would have been used.
  EXPECT_EQ(readFile(dst + "/card/JPG/IMG_1.JPG"), "jpg");
  EXPECT_FALSE(QFileInfo::exists(dst + "/card/JPG/IMG_2.JPG"));
  EXPECT_FALSE(QFileInfo::exists(dst + "/card/MP4"));

  // An option given on the command line wins over the preset's value.
  const Outcome overridden = runCli({"import", src, dst + "/flat", "--preset", "Shoot", "--sort",
                                     "none", "--include", "mp4", "--quiet"},
                                    appData);
  EXPECT_EQ(overridden.status, 0);
  // The preset sorts by folder and takes only .jpg, so CLIP.MP4 directly under flat shows that the
  // destination, --sort and --include from the command line all took effect.
  EXPECT_EQ(readFile(dst + "/flat/CLIP.MP4"), "mp4");

  const Outcome noBase = runCli({"import", src, "--preset", "No base"}, appData);
  // Without DESTINATION the preset has to supply one. This one has none saved, which is a usage
  // error and not a failed import.
  EXPECT_EQ(noBase.status, 2);
  EXPECT_TRUE(noBase.err.contains("No base does not have a saved destination yet."));
  const Outcome unknown = runCli({"import", src, dst, "--preset", "Holiday"}, appData);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.contains("unknown preset 'Holiday'"));
  EXPECT_EQ(readFile(presetsFile), presets);  // never written
  EXPECT_FALSE(QFileInfo::exists(dst + "/card/CLIP.MP4"));
}

TEST_F(CliImportTest, DateFoldersComeFromCaptureDatesWhenAskedAndFromFileTimesOtherwise) {
  // The card's files were all touched on one day, long after they were taken.
  const QDateTime touched(QDate(2024, 1, 2), QTime(12, 0));
  // Noon UTC leaves room on both sides: a conversion to local time keeps 1 August in zones up to
  // twelve hours behind and less than twelve ahead.
  const QDateTime clipTaken(QDate(2019, 8, 1), QTime(12, 0), Qt::UTC);
  // Each row gives a file and its expected folder under --date-from capture. In IMG_0001.JPG the
  // first of the dates wins over the third; in IMG_0002.JPG only the third is set and is used.
  // Companions follow the main file of the same base name: the XMP takes the JPG's day, the THM
  // and LRV the MP4's. ZERO.THM shows how far that goes: it holds a 2018 date, yet lands with
  // ZERO.MP4, which has no usable date. Broken, cut or dateless files fall back to the file time,
  // 2024-01-02.
  const struct {
    const char* name;
    QByteArray bytes;
    const char* captureFolder;
  } files[] = {
      {"IMG_0001.JPG", test::jpegWithDates({"2021:06:15 23:30:00", {}, "2023:05:05 10:00:00"}),
       "2021-06-15"},
      {"IMG_0002.JPG", test::jpegWithDates({{}, {}, "2020:02:29 08:00:00"}), "2020-02-29"},
      {"IMG_0001.XMP", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", "2021-06-15"},
      {"MVI_0003.MP4", test::movieFile(test::secondsSince1904(clipTaken), 1, false), "2019-08-01"},
      {"MVI_0003.THM", test::plainJpeg(), "2019-08-01"},
      {"MVI_0003.LRV", test::movieFile(0), "2019-08-01"},
      {"BROKEN.JPG", test::jpegWithBrokenExif(), "2024-01-02"},
      {"ZERO.MP4", test::movieFile(0), "2024-01-02"},
      {"ZERO.THM", test::jpegWithDates({"2018:01:01 00:00:00", {}, {}}), "2024-01-02"},
      {"CUT.MP4", test::movieFile(4'000'000'000ULL).left(60), "2024-01-02"},
      {"notes.txt", "written on the card", "2024-01-02"},
  };
  for (const auto& file : files) {
    const QString path = writeFile(src + "/DCIM/100CANON/" + file.name, file.bytes);
    // Has to come after the write, which itself sets the modification time to now.
    test::setModified(path, touched);
  }
  const Outcome capture =
      runCli({"import", src, dst, "--sort", "date", "--date-from", "capture", "--quiet"});
  ASSERT_EQ(capture.status, 0) << capture.err.toStdString();
  // Files whose capture date cannot be read are not reported as errors; they just go to the folder
  // of their file time.
  EXPECT_TRUE(capture.err.isEmpty()) << capture.err.toStdString();
  const QString byFileTime = m_dir.filePath("by-file-time");
  const Outcome file = runCli({"import", src, byFileTime, "--sort", "date", "--quiet"});
  ASSERT_EQ(file.status, 0) << file.err.toStdString();
  for (const auto& file : files) {
    EXPECT_EQ(readFile(dst + "/" + file.captureFolder + "/" + file.name), file.bytes) << file.name;
    // Without --date-from the same files all land in the one folder of their modification day,
    // even those with a good capture date.
    EXPECT_EQ(readFile(byFileTime + "/2024-01-02/" + file.name), file.bytes) << file.name;
  }
}

TEST(CliImportArguments, SortAndDuplicateNamesIgnoreCaseAndTakeShortNames) {
  // The short names map to the stored ones: flat to none, date to byDate, type to byFolder. The
  // spellings vary in case to show that it does not matter.
  const std::tuple<QString, QString, SortMode, DuplicateAction> cases[] = {
      {"flat", "skip", SortMode::none, DuplicateAction::skip},
      {"NONE", "Skip", SortMode::none, DuplicateAction::skip},
      {"date", "OVERWRITE", SortMode::byDate, DuplicateAction::overwrite},
      {"bydate", "rename", SortMode::byDate, DuplicateAction::rename},
      {"Type", "Rename", SortMode::byFolder, DuplicateAction::rename},
      {"byFolder", "overwrite", SortMode::byFolder, DuplicateAction::overwrite},
      {"Mirror", "skip", SortMode::mirror, DuplicateAction::skip},
  };
  for (const auto& [sort, duplicates, mode, action] : cases) {
    const auto parsed =
        cli::parseImportArguments({"a", "b", "--sort", sort, "--duplicates", duplicates});
    // An ASSERT, because std::get on the wrong alternative would throw. On a refusal the result
    // holds a QString with the message instead of options.
    ASSERT_TRUE(std::holds_alternative<cli::ImportOptions>(parsed)) << sort.toStdString();
    EXPECT_EQ(std::get<cli::ImportOptions>(parsed).sortMode, mode) << sort.toStdString();
    EXPECT_EQ(std::get<cli::ImportOptions>(parsed).duplicateAction, action);
  }
}

TEST(CliImportArguments, DateSourcesIgnoreCaseAndTakeTheStoredNames) {
  const std::pair<QString, DateSource> cases[] = {{"capture", DateSource::captureTime},
                                                  {"Capture", DateSource::captureTime},
                                                  {"captureTime", DateSource::captureTime},
                                                  {"FILE", DateSource::fileTime},
                                                  {"fileTime", DateSource::fileTime}};
  for (const auto& [name, source] : cases) {
    const auto parsed = cli::parseImportArguments({"a", "b", "--sort=date", "--date-from", name});
    ASSERT_TRUE(std::holds_alternative<cli::ImportOptions>(parsed)) << name.toStdString();
    EXPECT_EQ(std::get<cli::ImportOptions>(parsed).dateSource, source) << name.toStdString();
  }
  // A preset may bring the Date layout: it is looked at when the preset is read.
  EXPECT_TRUE(std::holds_alternative<cli::ImportOptions>(
      cli::parseImportArguments({"a", "--preset", "Holiday", "--date-from", "capture"})));
  // Here the sort mode is given and is not the Date layout, so the conflict is certain at parsing
  // time and is refused at once.
  EXPECT_TRUE(std::holds_alternative<QString>(
      cli::parseImportArguments({"a", "b", "--sort", "type", "--date-from", "capture"})));
}

TEST(CliImportArguments, ListsAreSplitAndRepeatable) {
  const auto parsed = cli::parseImportArguments({"a", "b", "--include", "jpg,,CR3", "--include=mp4",
                                                 "--exclude", "thumbs,misc", "--", "-odd"});
  // "--" ends the options: "-odd" would be a third path.
  ASSERT_TRUE(std::holds_alternative<QString>(parsed));
  const auto ok = cli::parseImportArguments(
      {"--include", "jpg,,CR3", "--include=mp4", "--exclude", "thumbs,misc", "--", "-a", "b"});
  ASSERT_TRUE(std::holds_alternative<cli::ImportOptions>(ok));
  const auto& options = std::get<cli::ImportOptions>(ok);
  // Repeated --include options add up instead of replacing each other, the empty item between the
  // two commas is dropped, and the case is kept as typed: three entries in the order given.
  EXPECT_EQ(options.includeExtensions, (QStringList{"jpg", "CR3", "mp4"}));
  EXPECT_EQ(options.excludeFolders, (QStringList{"thumbs", "misc"}));
  // After "--" an argument that begins with a dash is taken as a path, so "-a" becomes the source.
  EXPECT_EQ(options.source, "-a");
  EXPECT_FALSE(options.duplicateAction.has_value());  // the preset's, else rename
  EXPECT_FALSE(options.sortMode.has_value());
}

// --files-from: only the named files, a named file the card lacks reported by name (exit 4) while
// the others are imported; the list read from standard input with DOS line ends; a list that
// names nothing refused before anything is written.
TEST_F(CliImportTest, FilesFromImportsOnlyTheNamedFilesAndNamesTheMissingOnes) {
  writeFile(src + "/DCIM/100/IMG_1.JPG", "one");
  writeFile(src + "/DCIM/100/IMG_2.JPG", "two");
  writeFile(src + "/DCIM/100/IMG_3.JPG", "three");
  // Four lines: a good name, an empty line to be ignored, a file the card lacks, and a name with a
  // leading "./" that must still match.
  const QString list =
      writeFile(m_dir.filePath("list.txt"),
                "DCIM/100/IMG_1.JPG\n\nDCIM/100/IMG_9.JPG\n./DCIM/100/IMG_3.JPG\n");
  const Outcome named = runCli({"import", src, dst, "--files-from", list, "--quiet"});
  EXPECT_EQ(named.status, 4) << named.out.toStdString() << named.err.toStdString();
  EXPECT_EQ(QDir(dst).entryList(QDir::Files), (QStringList{"IMG_1.JPG", "IMG_3.JPG"}));
  // The missing file is not part of the total: two of two are done, and only status 4 and the line
  // below tell of the third name.
  EXPECT_TRUE(named.out.contains("2 of 2 files done")) << named.out.toStdString();
  EXPECT_TRUE(named.out.contains("  Source file not found: DCIM/100/IMG_9.JPG\n"))
      << named.out.toStdString();

  QProcess piped;
  piped.start(QStringLiteral(CORVANTA_CLI_PATH),
              {"import", src, dst + "/piped", "--files-from=-", "--quiet"});
  ASSERT_TRUE(piped.waitForStarted());
  // If the carriage return stayed on the name, "IMG_2.JPG\r" would match no file on the card and
  // the run could not end with 0.
  piped.write("DCIM/100/IMG_2.JPG\r\n");
  // Closing the channel gives the program its end of input. Without it, a program that reads the
  // list to its end would keep waiting.
  piped.closeWriteChannel();
  ASSERT_TRUE(piped.waitForFinished(120000));
  EXPECT_EQ(piped.exitCode(), 0) << piped.readAllStandardError().toStdString();
  EXPECT_EQ(QDir(dst + "/piped").entryList(QDir::Files), QStringList{"IMG_2.JPG"});

  // A line that holds only a space counts as blank, so this list names nothing. An empty list must
  // be refused, not taken as "no restriction", which would import the whole card.
  const QString empty = writeFile(m_dir.filePath("empty.txt"), "\n \n");
  const Outcome none = runCli({"import", src, dst + "/none", "--files-from", empty});
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(none.err.contains("--files-from names no files")) << none.err.toStdString();
  const Outcome unreadable =
      runCli({"import", src, dst + "/none", "--files-from", m_dir.filePath("absent.txt")});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_TRUE(unreadable.err.contains("cannot read --files-from")) << unreadable.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dst + "/none"));
}

}  // namespace
}  // namespace corvanta
