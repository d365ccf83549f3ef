// `corvanta-cli manifest verify`, run as a program on folders an import or the reference tool
// left hash lists in.

#include "support/ascmhl_corpus.h"
#include "support/cli_process.h"
#include "support/files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::runCli;

// Tests work in a temporary directory because verifying writes into the folder it checks: where
// there is an ASC MHL history, each check adds a generation to it.
class ManifestVerify : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString path(const QString& name) const { return m_dir.filePath(name); }

  // A scenario's card imported with manifests to copy/NAME.
  QString imported() {
    const QString card = path(QStringLiteral("card/A002R2EC"));
    const QString copy = path(QStringLiteral("copy/A002R2EC"));
    test::writeTravelCard(card);
    const test::CliOutcome outcome = runCli(
        {QStringLiteral("import"), card, copy, QStringLiteral("--sort"), QStringLiteral("mirror"),
         QStringLiteral("--manifest"), QStringLiteral("--no-history"), QStringLiteral("--quiet")});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a QString.
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    return copy;
  }

  QTemporaryDir m_dir;
};

// File names begin with the generation's number, such as 0003_, so sorting by name puts them in
// order of creation. A folder without a history gives an empty list.
QStringList generationsIn(const QString& folder) {
  return QDir(folder + QStringLiteral("/ascmhl"))
      .entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name);
}

TEST_F(ManifestVerify, FindsTheFileTheReferenceScenarioChanged) {
  if (!test::hasAscmhlCorpus()) {
    GTEST_SKIP() << test::ascmhlCorpusMissing();
  }
  const QString folder = path(QStringLiteral("A002R2EC"));
  const QString scenario = test::scenarioFolder("scenario_04/file_server/A002R2EC");
  QDirIterator it(scenario, QDir::Files, QDirIterator::Subdirectories);
  // The scenario is copied out, history included, so that the new generation lands in the copy and
  // the corpus stays as it was. Relative paths keep the subfolders the hash lists refer to.
  while (it.hasNext()) {
    const QString file = it.next();
    test::writeFile(folder + u'/' + QDir(scenario).relativeFilePath(file), test::readFile(file));
  }
  const test::CliOutcome outcome =
      runCli({QStringLiteral("manifest"), QStringLiteral("verify"), folder});
  EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
  EXPECT_TRUE(outcome.out.contains(QStringLiteral("  changed  Sidecar.txt\n")))
      << outcome.out.toStdString();
  // Two intact files and one changed match the two "verified" and one "failed" entries expected in
  // the new generation below.
  EXPECT_TRUE(outcome.out.contains(QStringLiteral("  intact   2\n"))) << outcome.out.toStdString();
  // The check is the folder's third generation, beside the reference's two.
  const QStringList generations = generationsIn(folder);
  // Must stop the test on failure, since generations[2] is read next.
  ASSERT_EQ(generations.size(), 3);
  EXPECT_TRUE(generations[2].startsWith(QStringLiteral("0003_A002R2EC_")));
  const QString third = folder + QStringLiteral("/ascmhl/") + generations[2];
  const QString text = QString::fromUtf8(test::readFile(third));
  EXPECT_TRUE(text.contains(QStringLiteral("<process>in-place</process>")));
  EXPECT_EQ(text.count(QStringLiteral("action=\"verified\"")), 2);
  EXPECT_EQ(text.count(QStringLiteral("action=\"failed\"")), 1);
  // Checked against the schema too, as the text searches above would also pass on a malformed
  // file.
  EXPECT_TRUE(test::validatesAgainst(third, QStringLiteral("ASCMHL.xsd"), m_dir.path()));
}

TEST_F(ManifestVerify, NamesEachChangedMissingAndNewFileAndPassesAnIntactFolder) {
  const QString copy = imported();
  const test::CliOutcome fresh =
      runCli({QStringLiteral("manifest"), QStringLiteral("verify"), copy});
  EXPECT_EQ(fresh.status, 0) << fresh.out.toStdString() << fresh.err.toStdString();
  EXPECT_TRUE(fresh.out.contains(QStringLiteral("  intact   3\n"))) << fresh.out.toStdString();
  // The import wrote the first generation and this check the second.
  EXPECT_EQ(generationsIn(copy).size(), 2);

  // One file is changed, one removed and one added. Of the three imported files that leaves one
  // intact, and the stray counts as new only.
  test::writeFile(copy + QStringLiteral("/Sidecar.txt"), "not what was copied");
  ASSERT_TRUE(QFile::remove(copy + QStringLiteral("/Clips/A002C007_141024_R2EC.mov")));
  test::writeFile(copy + QStringLiteral("/Clips/stray.mov"), "new");
  const test::CliOutcome damaged =
      runCli({QStringLiteral("manifest"), QStringLiteral("verify"), copy});
  EXPECT_EQ(damaged.status, 1);
  for (const char* line :
       {"  changed  Sidecar.txt\n", "  missing  Clips/A002C007_141024_R2EC.mov\n",
        "  new      Clips/stray.mov\n", "  intact   1\n"}) {
    EXPECT_TRUE(damaged.out.contains(QString::fromLatin1(line)))
        << line << damaged.out.toStdString();
  }
  // A check that finds damage is recorded as well, which makes three generations.
  EXPECT_EQ(generationsIn(copy).size(), 3);

  // Without an ASC MHL history, the sha256sum list is what the folder is checked against.
  ASSERT_TRUE(QDir(copy + QStringLiteral("/ascmhl")).removeRecursively());
  const test::CliOutcome listed =
      runCli({QStringLiteral("manifest"), QStringLiteral("verify"), copy});
  EXPECT_EQ(listed.status, 1);
  // The output must name the source of the hashes; the same findings alone would not show that the
  // other lists were used.
  EXPECT_TRUE(listed.out.contains(QStringLiteral("against its sha256sum lists")));
  EXPECT_TRUE(listed.out.contains(QStringLiteral("  changed  Sidecar.txt\n")))
      << listed.out.toStdString();
  EXPECT_TRUE(listed.out.contains(QStringLiteral("  missing  Clips/A002C007_141024_R2EC.mov\n")));
  // Checking against sha256sum lists must not start an ASC MHL history.
  EXPECT_FALSE(QDir(copy + QStringLiteral("/ascmhl")).exists());
}

TEST_F(ManifestVerify, AFolderWithoutHashListsAndBadUsageAreRefused) {
  QDir().mkpath(path(QStringLiteral("plain")));
  const test::CliOutcome none =
      runCli({QStringLiteral("manifest"), QStringLiteral("verify"), path(QStringLiteral("plain"))});
  // Status 1 stands for a check that could not pass, here for want of hash lists. Status 2 is for
  // a command line that is wrong in itself: no folder, or an unknown subcommand.
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.err.contains(QStringLiteral("holds no hash lists"))) << none.err.toStdString();
  EXPECT_EQ(runCli({QStringLiteral("manifest"), QStringLiteral("verify")}).status, 2);
  // The folder given exists, so the unknown word "check" is what gets refused.
  EXPECT_EQ(runCli({QStringLiteral("manifest"), QStringLiteral("check"), m_dir.path()}).status, 2);
}

}  // namespace
}  // namespace corvanta
