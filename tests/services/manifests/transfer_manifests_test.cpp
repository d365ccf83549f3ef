// The hash lists an import with manifests leaves beside its copies, made by the real command line
// from the reference scenarios' cards, and checked by the standard's schemas, the reference's own
// hashes and the real sha256sum.

#include "services/manifests/ascmhl.h"
#include "support/ascmhl_corpus.h"
#include "support/cli_process.h"
#include "support/files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::runCli;

// The folder and root hashes the reference printed when it sealed `folder` ("/travel_01/A002R2EC")
// the last time in the scenario's log.
QHash<QString, std::pair<QString, QString>> loggedHashes(const QString& scenario,
                                                         const QString& folder) {
  const QString log = QString::fromUtf8(
      test::readFile(test::scenarioFolder(scenario) + QStringLiteral("/log.txt")));
  const QString start = QStringLiteral("Creating new generation for folder at path: ") + folder;
  // The message that opens a run carries the folder's path, so this search fixes both which folder
  // and which run the hashes come from.
  const qsizetype from = log.lastIndexOf(start);
  EXPECT_GE(from, 0) << folder.toStdString();
  // The block stops at the first closing message after the start, so that hashes of another folder
  // sealed later in the log are not mixed in.
  const QString block =
      log.mid(from, log.indexOf(QStringLiteral("Created new generation"), from) - from);
  QHash<QString, std::pair<QString, QString>> hashes;
  // Both kinds of line share one pattern. The folder name is the first group and takes no part in
  // a root hash line; the content and structure hashes are groups two and three in either case.
  static const QRegularExpression line(QStringLiteral(
      R"(calculated (?:directory hash for (\S+)|root hash)  xxh64: (\w+) \(content\), (\w+) \(structure\))"));
  for (auto it = line.globalMatch(block); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    // For a root hash line the first capture is empty, so the root is stored under the empty
    // string. The scenario test looks it up as QString().
    hashes.insert(match.captured(1), {match.captured(2), match.captured(3)});
  }
  return hashes;
}

// The names begin with the four-digit generation number, so sorting by name puts them in order of
// creation and index 0 is the first generation. A missing folder gives an empty list, which the
// callers catch by its size.
QStringList generationsIn(const QString& folder) {
  return QDir(folder + QStringLiteral("/ascmhl"))
      .entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name);
}

// The common import for tests that expect success. The mirror sort keeps the card's folder tree at
// the destination, which is what makes directory hashes comparable with the card's. Extra options
// are put after the fixed ones.
test::CliOutcome importWithManifests(const QString& card, const QString& destination,
                                     const QStringList& more = {}) {
  const test::CliOutcome outcome =
      runCli(QStringList{QStringLiteral("import"), card, destination, QStringLiteral("--sort"),
                         QStringLiteral("mirror"), QStringLiteral("--manifest"),
                         QStringLiteral("--no-history"), QStringLiteral("--quiet")} +
             more);
  // This is an EXPECT because gtest's ASSERT macros return without a value and so cannot be used
  // in a function that returns one. A failed import is therefore reported here and the caller goes
  // on to its own checks.
  EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
  return outcome;
}

class TransferManifests : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no test builds paths on a
  // temporary folder that was not created.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString path(const QString& name) const { return m_dir.filePath(name); }

  // Cards, copies and application data lie below this folder, and it is removed with the fixture
  // object. gtest makes a new fixture for each test, so no test meets the generations of another.
  QTemporaryDir m_dir;
};

TEST_F(TransferManifests, AGenerationOfTheScenariosCardsHoldsTheReferencesHashesAndValidates) {
  if (!test::hasAscmhlCorpus()) {
    GTEST_SKIP() << test::ascmhlCorpusMissing();
  }
  struct Case {
    const char* scenario;
    // Used twice: appended to the scenario's folder to find the files, and searched for in the log
    // to find their hashes.
    const char* folder;  // as the log names it
  };
  const Case cases[] = {
      {"scenario_01", "/travel_01/A002R2EC"},
      {"scenario_04", "/file_server/A002R2EC"},  // its sidecar changed on the way
      {"scenario_05", "/file_server/Reels"},     // two cards and a file, a level deeper
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const QString scenario = QString::fromLatin1(c.scenario);
    // "/travel_01/A002R2EC" gives "A002R2EC". Card and destination both end in this name, as it
    // becomes part of the generation's file name.
    const QString name = QString::fromLatin1(c.folder).section(u'/', -1);
    // The scenario's name in the path keeps the cases apart. scenario_01 and scenario_04 share the
    // folder name A002R2EC, and a shared destination would give the second import a history to
    // continue instead of a first generation.
    const QString card = path(scenario + QStringLiteral("/card/") + name);
    const QString destination = path(scenario + QStringLiteral("/copy/") + name);
    test::copyWithoutHistory(test::scenarioFolder(scenario + QString::fromLatin1(c.folder)), card);
    const test::CliOutcome outcome = importWithManifests(card, destination);

    const QStringList generations = generationsIn(destination);
    // This must be fatal, since generations[0] is read from here on.
    ASSERT_EQ(generations.size(), 1);
    // The summary names what it wrote.
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("  manifest: ") + destination +
                                     QStringLiteral("/ascmhl/") + generations[0] + u'\n'))
        << outcome.out.toStdString();
    // The folder's name is put in place of %1, giving for instance
    // 0001_A002R2EC_2024-10-24_120000Z.mhl. The name goes into the pattern unescaped, so a new
    // case needs a folder name without regular expression characters.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^0001_%1_\d{4}-\d{2}-\d{2}_\d{6}Z\.mhl$)").arg(name))
            .match(generations[0])
            .hasMatch())
        << generations[0].toStdString();
    const QString generation = destination + QStringLiteral("/ascmhl/") + generations[0];
    const auto expected = loggedHashes(scenario, QString::fromLatin1(c.folder));
    // The root entry shows that the log's block was found and the pattern matched. With an empty
    // map the loop below would compare nothing.
    ASSERT_TRUE(expected.contains(QString()));
    const auto written = test::generationDirectoryHashes(generation);
    // A folder missing from the generation comes back from value() as a pair of empty strings,
    // which cannot equal the logged hashes, so it fails here under its own name.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
      EXPECT_EQ(written.value(it.key()), it.value()) << "folder '" << it.key().toStdString() << "'";
    }
    // The loop walks the logged folders, so a folder that is in the generation but not in the log
    // shows up just in this count.
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(test::validatesAgainst(generation, QStringLiteral("ASCMHL.xsd"), m_dir.path()));
    EXPECT_TRUE(test::validatesAgainst(destination + QStringLiteral("/ascmhl/ascmhl_chain.xml"),
                                       QStringLiteral("ASCMHLDirectory.xsd"), m_dir.path()));
  }
}

// No import runs here. The id function is tried on the reference's own files: the id computed from
// a generation's raw bytes has to appear in the chain that the reference wrote for it.
TEST_F(TransferManifests, TheChainNamesAGenerationByTheReferencesC4Id) {
  if (!test::hasAscmhlCorpus()) {
    GTEST_SKIP() << test::ascmhlCorpusMissing();
  }
  const QString history = test::scenarioFolder("scenario_02/file_server/A002R2EC/ascmhl");
  const QString chain =
      QString::fromUtf8(test::readFile(history + QStringLiteral("/ascmhl_chain.xml")));
  for (const QString& name : QDir(history).entryList({QStringLiteral("*.mhl")}, QDir::Files)) {
    EXPECT_TRUE(chain.contains(ascmhl::c4Id(test::readFile(history + u'/' + name))))
        << name.toStdString();
  }
}

TEST_F(TransferManifests, ALaterImportAddsTheNextGenerationAndLeavesTheFirstAsItWas) {
  const QString card = path(QStringLiteral("card/A002R2EC"));
  const QString destination = path(QStringLiteral("copy/A002R2EC"));
  test::writeTravelCard(card);
  importWithManifests(card, destination);
  const QStringList first = generationsIn(destination);
  ASSERT_EQ(first.size(), 1);
  // Taken before the second import, since these bytes serve twice below: to show that the file was
  // not rewritten, and to compute the id under which the chain must still list it.
  const QByteArray firstBytes = test::readFile(destination + QStringLiteral("/ascmhl/") + first[0]);

  // One new clip gives the second run something to copy, while the rest of the card is already at
  // the destination.
  test::writeFile(card + QStringLiteral("/Clips/A002C008_141024_R2EC.mov"), "later");
  importWithManifests(card, destination, {QStringLiteral("--verify")});
  const QStringList both = generationsIn(destination);
  ASSERT_EQ(both.size(), 2);
  EXPECT_EQ(both[0], first[0]);
  EXPECT_TRUE(both[1].startsWith(QStringLiteral("0002_A002R2EC_")));
  EXPECT_EQ(test::readFile(destination + QStringLiteral("/ascmhl/") + first[0]), firstBytes);
  // Read back in the verified run: the files found there as well as the new one.
  const QString second =
      QString::fromUtf8(test::readFile(destination + QStringLiteral("/ascmhl/") + both[1]));
  // The travel card has three files and the clip added above makes 4. A count of 1 would mean that
  // just the new copy was recorded as verified.
  EXPECT_EQ(second.count(QStringLiteral("action=\"verified\"")), 4) << second.toStdString();
  const QString chain =
      QString::fromUtf8(test::readFile(destination + QStringLiteral("/ascmhl/ascmhl_chain.xml")));
  EXPECT_TRUE(chain.contains(QStringLiteral("sequencenr=\"1\"")));
  EXPECT_TRUE(chain.contains(QStringLiteral("sequencenr=\"2\"")));
  // The chain ties an entry to its file by an id computed from the bytes, so rewriting the first
  // generation would break this entry even if the file kept its name.
  EXPECT_TRUE(chain.contains(ascmhl::c4Id(firstBytes)));
  // Just the schema check needs the corpus. The checks before it run without it, which is why this
  // test has no skip at its start.
  if (test::hasAscmhlCorpus()) {  // the schemas are the corpus's
    EXPECT_TRUE(test::validatesAgainst(destination + QStringLiteral("/ascmhl/ascmhl_chain.xml"),
                                       QStringLiteral("ASCMHLDirectory.xsd"), m_dir.path()));
  }
}

TEST_F(TransferManifests, Sha256sumChecksTheListFromTheFolderAndNamesAFlippedByte) {
  const QString card = path(QStringLiteral("card/A002R2EC"));
  const QString destination = path(QStringLiteral("copy/A002R2EC"));
  test::writeTravelCard(card);
  // For a name with a backslash, sha256sum expects the line to start with a backslash and the one
  // in the name to be doubled. A list that wrote the name plainly would fail the check below.
  test::writeFile(card + QStringLiteral("/Clips/two words\\and a backslash.mov"), "odd name");
  for (const QStringList& options : {QStringList(), QStringList{QStringLiteral("--verify")}}) {
    SCOPED_TRACE(options.join(u' ').toStdString());
    // The second turn needs an empty destination: the first leaves its own list there, which would
    // make two, and a Sidecar.txt with a flipped byte.
    QDir(destination).removeRecursively();
    importWithManifests(card, destination, options);
    const QStringList lists =
        QDir(destination).entryList({QStringLiteral("Corvanta-manifest-*.sha256")}, QDir::Files);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^Corvanta-manifest-\d{4}-\d{2}-\d{2}_\d{6}\.sha256$)"))
            .match(lists[0])
            .hasMatch());
    // Run once on the fresh copy and once after the change. sha256sum resolves the listed names
    // against its working directory, so the list works just when its paths are relative to the
    // destination. The exit code is 0 when all files match and 1 when one does not.
    auto check = [&] {
      QProcess sha256sum;
      sha256sum.setWorkingDirectory(destination);
      sha256sum.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), lists[0]});
      EXPECT_TRUE(sha256sum.waitForFinished(60000));
      return std::make_pair(sha256sum.exitCode(),
                            QString::fromUtf8(sha256sum.readAllStandardOutput()));
    };
    const auto [fresh, freshSaid] = check();
    EXPECT_EQ(fresh, 0) << freshSaid.toStdString();
    // Three files from the travel card and the oddly named one.
    EXPECT_EQ(freshSaid.count(QStringLiteral(": OK")), 4) << freshSaid.toStdString();

    QFile flipped(destination + QStringLiteral("/Sidecar.txt"));
    ASSERT_TRUE(flipped.open(QIODevice::ReadWrite));
    QByteArray bytes = flipped.readAll();
    // Toggling the lowest bit is sure to change the byte and leaves the length alone, so the hash
    // alone can reveal it. The sidecar must have at least 11 bytes for index 10 to exist.
    bytes[10] = char(bytes[10] ^ 0x01);
    // readAll() leaves the position at the end. Without going back, the write would append a
    // second copy instead of replacing the first.
    flipped.seek(0);
    flipped.write(bytes);
    // Closing writes out what Qt still buffers, so that the other process reads the changed file.
    flipped.close();
    const auto [changed, changedSaid] = check();
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(changedSaid.contains(QStringLiteral("Sidecar.txt: FAILED\n")))
        << changedSaid.toStdString();
    // One of the four files fails and the other three must still pass.
    EXPECT_EQ(changedSaid.count(QStringLiteral(": OK")), 3) << changedSaid.toStdString();
  }
}

TEST_F(TransferManifests,
       TheReportBesideTheListsHoldsTheCountsTheFailedAndSkippedFilesAndEveryFile) {
  const QString card = path(QStringLiteral("card/A002R2EC"));
  const QString destination = path(QStringLiteral("copy/A002R2EC"));
  test::writeTravelCard(card);
  // The destination already has a file of this name, and with the duplicates option set to skip it
  // becomes the one skipped file of the report.
  test::writeFile(destination + QStringLiteral("/Sidecar.txt"), "an older sidecar");
  // Four names with three different ends: the sidecar is skipped, the two clips are copied, and
  // gone.mov fails because the card has no such file. The counts expected in the report follow
  // from this list.
  const QString list = test::writeFile(path(QStringLiteral("list.txt")),
                                       "Sidecar.txt\nClips/A002C006_141024_R2EC.mov\nClips/"
                                       "A002C007_141024_R2EC.mov\nClips/gone.mov\n");
  // The job comes from a preset, which the report names.
  const QString appData = path(QStringLiteral("appdata"));
  test::writeFile(appData + QStringLiteral("/Corvanta/presets.json"),
                  R"({"presets":[{"id":"w","name":"Wedding 2024"}]})");
  // importWithManifests() cannot be used, as it expects status 0 and has no way to pass the
  // application data folder that holds the preset.
  const test::CliOutcome outcome =
      runCli({QStringLiteral("import"), card, destination, QStringLiteral("--preset"),
              QStringLiteral("Wedding 2024"), QStringLiteral("--sort"), QStringLiteral("mirror"),
              QStringLiteral("--manifest"), QStringLiteral("--no-history"),
              QStringLiteral("--quiet"), QStringLiteral("--duplicates"), QStringLiteral("skip"),
              QStringLiteral("--files-from"), list},
             appData);
  EXPECT_EQ(outcome.status, 4) << outcome.err.toStdString();  // a named file is not on the card
  const QStringList reports =
      QDir(destination).entryList({QStringLiteral("Corvanta-report-*.pdf")}, QDir::Files);
  ASSERT_EQ(reports.size(), 1);
  EXPECT_TRUE(
      outcome.out.contains(QStringLiteral("  manifest: ") + destination + u'/' + reports[0]))
      << outcome.out.toStdString();
  QProcess pdftotext;
  // The layout option keeps the cells of a table row on one line, which the comparisons below rely
  // on, and the last argument sends the text to standard output.
  pdftotext.start(
      QStringLiteral("pdftotext"),
      {QStringLiteral("-layout"), destination + u'/' + reports[0], QStringLiteral("-")});
  ASSERT_TRUE(pdftotext.waitForFinished(60000));
  ASSERT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().toStdString();
  // Squeezed to single spaces, and with the ligatures a PDF's text may keep undone.
  QString text = QString::fromUtf8(pdftotext.readAllStandardOutput())
                     .replace(QChar(0xFB01), QStringLiteral("fi"))
                     .replace(QChar(0xFB02), QStringLiteral("fl"));
  // Line breaks are left alone, so an expected text matches just when the report has it on a
  // single line.
  text.replace(QRegularExpression(QStringLiteral("[ \t]+")), QStringLiteral(" "));
  for (const char* expected :
       {"Corvanta transfer report", "Preset Wedding 2024", "Outcome Completed", "Copied 2 files",
        "Skipped 1 files", "Already imported 0 files", "Failed 1 files",
        "Verification not verified", "Clips/gone.mov Source file not found",
        "Sidecar.txt a file of that name is already there"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                            << text.toStdString();
  }
  // Each copied file's line: its size and the first and last 8 hex digits of its SHA-256.
  for (const QString& relative : {QStringLiteral("Clips/A002C006_141024_R2EC.mov"),
                                  QStringLiteral("Clips/A002C007_141024_R2EC.mov")}) {
    // The hash is taken from the card and not from the copy, so the report is held against the
    // source's bytes.
    const QByteArray bytes = test::readFile(card + u'/' + relative);
    const QString hex =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // Of the 64 hex digits the report shows 16, with an ellipsis character between the two halves.
    const QString line = relative + u' ' + QString::number(bytes.size()) + QStringLiteral(" B ") +
                         hex.left(8) + QChar(0x2026) + hex.right(8);
    EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
  }
}

}  // namespace
}  // namespace corvanta
