// A destination folder that goes away while a job writes to it: the job fails for that side,
// naming the folder, and nothing is written where the folder was.

#include "services/history/import_history.h"
#include "support/loop_volume.h"

#include "engine_fixture.h"

#include <QDirIterator>

#include <functional>

namespace corvanta {
namespace {

using test::pattern;
using test::writeFile;

// The files under `root`, by their paths below it.
QStringList filesUnder(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    files.append(QDir(root).relativeFilePath(it.next()));
  }
  files.sort();
  return files;
}

class EngineRootsTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    clock = &m_stepping;  // every file publishes: the folder goes between two files
    bak = m_dir.filePath("bak");
  }

  test::SteppingClock m_stepping;
  QString bak;
};

TEST_F(EngineRootsTest, AFolderThatGoesMidJobFailsTheJobForItsSide) {
  struct Case {
    const char* name;
    bool backup;   // the backup's folder goes, else the destination's
    bool onTmpfs;  // the folder is a volume of its own, unmounted lazily
    bool stays;    // a folder of that name is there afterwards (another one, or the mount point)
    std::function<void(const QString&)> vanish;
  };
  const Case cases[] = {
      {"removed", true, false, false,
       [](const QString& root) { ASSERT_TRUE(QDir(root).removeRecursively()); }},
      {"replaced by another folder", true, false, true,
       [](const QString& root) {
         ASSERT_TRUE(QDir().rename(root, root + "-moved"));
         ASSERT_TRUE(QDir().mkdir(root));
       }},
      {"destination removed", false, false, false,
       [](const QString& root) { ASSERT_TRUE(QDir(root).removeRecursively()); }},
      {"unmounted lazily", true, true, true,
       [](const QString& root) {
         ASSERT_EQ(test::runTool(test::findTool("umount"), {"-l", root}).exitCode, 0);
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString historyPath =
        m_dir.filePath(QString("history-%1/import_history.sqlite3").arg(++round));
    QDir(src).removeRecursively();
    QDir(dst).removeRecursively();
    QDir(bak).removeRecursively();
    for (int i = 0; i < 12; ++i) {
      writeFile(srcPath(QString("DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar('0'))), pattern(5000, i));
    }
    std::optional<test::TmpfsVolume> volume;
    if (c.onTmpfs) {
      volume.emplace(bak, "16m");
      if (!volume->mounted) {
        std::printf("[  SKIPPED ] %s: mounting a tmpfs needs root\n", c.name);
        continue;
      }
    }
    closeEngine();
    m_engine =
        std::make_unique<TransferEngine>(TransferEngine::Options{QString(), clock, historyPath});
    const QString root = c.backup ? bak : dst;
    bool vanished = false;
    qint64 doneBefore = 0;
    onChange([&](const TransferJob& j) {
      if (!vanished && j.copiedFiles >= 2 && j.status == TransferStatus::running) {
        vanished = true;
        doneBefore = j.copiedFiles;
        c.vanish(root);
      }
    });
    // Type folders below the roots: each made as the first file of its type comes.
    JobRequest request{.source = src, .destination = dst, .sortMode = SortMode::byFolder};
    request.backupDestination = bak;
    const QString id = engine().addJob(request, true);
    ASSERT_TRUE(waitFinished(id));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !engine().isRunnerActive(); }, 30000));
    ASSERT_TRUE(vanished);

    EXPECT_EQ(job(id)->status, TransferStatus::failed);
    EXPECT_EQ(job(id)->errorMessage.value_or(""),
              (c.backup ? "Backup: Path not found: " : "Path not found: ") + root);
    // Nothing was made again where the folder was: not the folder, nor a copy in what is there now.
    EXPECT_EQ(filesUnder(root), QStringList());
    EXPECT_EQ(QFileInfo::exists(root), c.stays);
    // The history claims the files done before the folder went, no more.
    const QList<ImportSummary> imports = ImportHistory(historyPath).recentImports(5);
    ASSERT_EQ(imports.size(), 1);
    EXPECT_TRUE(imports[0].job.jobId.startsWith(id)) << imports[0].job.jobId.toStdString();
    EXPECT_EQ(imports[0].files, doneBefore);
    EXPECT_EQ(filesUnder(c.backup ? dst : bak).size(), doneBefore);
  }
}

// A copy written into a folder removed while it was written is no copy: the job fails with it,
// and the history does not claim it.
TEST_F(EngineRootsTest, AFolderThatGoesDuringACopyTakesThatCopyWithIt) {
  const QString historyPath = m_dir.filePath("history/import_history.sqlite3");
  m_engine =
      std::make_unique<TransferEngine>(TransferEngine::Options{QString(), clock, historyPath});
  const QByteArray clip = pattern(6 << 20);
  writeFile(srcPath("DCIM/MVI_0001.MP4"), clip);
  bool vanished = false;
  onChange([&](const TransferJob& j) {
    if (!vanished && j.copiedBytes > 0 && j.copiedBytes < clip.size()) {
      vanished = true;
      ASSERT_TRUE(QDir(bak).removeRecursively());
    }
  });
  JobRequest request{.source = src, .destination = dst};
  request.backupDestination = bak;
  const QString id = engine().addJob(request, true);
  ASSERT_TRUE(waitFinished(id));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !engine().isRunnerActive(); }, 30000));
  ASSERT_TRUE(vanished);
  EXPECT_EQ(job(id)->status, TransferStatus::failed);
  EXPECT_EQ(job(id)->errorMessage.value_or(""), "Backup: Path not found: " + bak);
  EXPECT_FALSE(QFileInfo::exists(bak));
  EXPECT_TRUE(ImportHistory(historyPath).recentImports(5).isEmpty());
}

}  // namespace
}  // namespace corvanta
