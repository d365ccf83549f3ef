// A job with a backup destination: one reading of each source file, two copies.

#include "services/transfer/engine_fixture.h"
#include "services/transfer/fan_out_copy.h"
#include "support/loop_volume.h"
#include "support/media_files.h"

#include <QCryptographicHash>
#include <QDirIterator>

#include <unistd.h>

namespace corvanta {
namespace {

using test::pattern;
using test::readFile;
using test::writeFile;

// A short text that tells the bytes apart (and keeps a failure's message readable).
QString digestOf(const QByteArray& bytes) {
  return QString::number(bytes.size()) + ":" +
         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
}

// Every file under `root`, by its path below it, with the digest of its bytes.
QMap<QString, QString> treeOf(const QString& root) {
  QMap<QString, QString> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(QDir(root).relativeFilePath(path), digestOf(readFile(path)));
  }
  return files;
}

class BackupTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    bak = m_dir.filePath("bak");
  }

  QString addBackupJob(JobRequest request) {
    request.source = src;
    if (request.destination.isEmpty()) {
      request.destination = dst;
    }
    if (request.backupDestination.isEmpty()) {
      request.backupDestination = bak;
    }
    return engine().addJob(request, true);
  }

  QString bak;
};

TEST_F(BackupTest, BothCopiesAreTheSourceInEveryLayout) {
  // Empty, small, several chunks, a clip long enough for both copies to be written from one
  // reading, in nested folders; the backup on the same file system (moved inside the system) and,
  // where one can be mounted, on a tmpfs (read once, written from memory).
  const QString clip = "DCIM/100CANON/MVI_0002.MP4";
  const QMap<QString, QByteArray> files = {
      {"DCIM/100CANON/IMG_0001.CR3", pattern(700'000, 1)},
      {clip, pattern(2 * FanOutCopy::chunkSize + 12345, 2)},
      {"DCIM/101CANON/IMG_0003.JPG", pattern(1, 3)},
      {"DCIM/101CANON/EMPTY.JPG", QByteArray()},
      {"MISC/notes.txt", pattern(4096, 4)},
  };
  for (auto it = files.cbegin(); it != files.cend(); ++it) {
    writeFile(srcPath(it.key()), it.value());
  }
  const test::TmpfsVolume memory(m_dir.filePath("memory"), QStringLiteral("64m"));
  QStringList backups = {bak};
  if (memory.mounted) {
    backups.append(m_dir.filePath("memory"));
  }
  for (qsizetype b = 0; b < backups.size(); ++b) {
    const QString& backupBase = backups[b];
    for (const SortMode sort : allSortModes) {
      SCOPED_TRACE(QString("%1, %2").arg(backupBase, storedName(sort)).toStdString());
      const QString main = dst + "/" + QString::number(b) + "/" + storedName(sort);
      const QString backup = backupBase + "/" + storedName(sort);
      const qint64 before = test::processIoCount("rchar:");
      const QString id = addBackupJob({.destination = main,
                                       .sortMode = sort,
                                       .verifyCopies = true,
                                       .backupDestination = backup});
      ASSERT_TRUE(waitFinished(id));
      const qint64 read = test::processIoCount("rchar:") - before;
      ASSERT_EQ(job(id)->status, TransferStatus::completed)
          << job(id)->errorMessage.value_or("").toStdString();
      EXPECT_EQ(job(id)->phase, phase::completedVerified);
      if (before >= 0) {
        // The clip is read once for both copies, and three times by the verification (its
        // digest and each copy's); a smaller file is moved by the system once for each copy and
        // read three times more. Half the clip is room for all else the job reads.
        const qint64 clipSize = files[clip].size();
        const qint64 others = job(id)->totalBytes - clipSize;
        EXPECT_LT(read, 4 * clipSize + 5 * others + clipSize / 2)
            << "the clip was read about " << double(read - 5 * others) / double(clipSize)
            << " times";
      }
      EXPECT_EQ(job(id)->verifiedFiles, files.size());
      EXPECT_EQ(job(id)->copiedBytes, job(id)->totalBytes);
      const QMap<QString, QString> copies = treeOf(main);
      EXPECT_EQ(copies.size(), files.size());
      // The same layout, the same bytes.
      EXPECT_EQ(treeOf(backup), copies);
      QStringList sourceDigests;
      for (const QByteArray& bytes : files) {
        sourceDigests.append(digestOf(bytes));
      }
      QStringList copyDigests = copies.values();
      sourceDigests.sort();
      copyDigests.sort();
      EXPECT_EQ(copyDigests, sourceDigests);
      EXPECT_EQ(job(id)->lastRun->copiedFiles, files.size());
    }
  }
}

// In a resumed run, a copy the run just wrote on either side is never taken for another source's
// finished copy, however alike their lengths and times: each side ends with both files.
TEST_F(BackupTest, AResumedRunKeepsTheCopiesItWroteApartOnEachSide) {
  const QByteArray first = pattern(5000, 1);
  const QByteArray second = pattern(5000, 2);
  writeFile(srcPath("A/IMG_0001.JPG"), first);
  writeFile(srcPath("B/IMG_0001.JPG"), second);
  test::setMtime(srcPath("A/IMG_0001.JPG"), 1'700'000'000);
  test::setMtime(srcPath("B/IMG_0001.JPG"), 1'700'000'000);
  const QString id = addBackupJob({.sortMode = SortMode::none, .continuesEarlierRun = true});
  ASSERT_TRUE(waitFinished(id));
  ASSERT_EQ(job(id)->status, TransferStatus::completed)
      << job(id)->errorMessage.value_or("").toStdString();
  const QMap<QString, QString> copies = treeOf(dst);
  QStringList digests = copies.values();
  digests.sort();
  QStringList expected = {digestOf(first), digestOf(second)};
  expected.sort();
  EXPECT_EQ(digests, expected);
  EXPECT_EQ(treeOf(bak), copies);
}

// Both copies on one drive, each of which fits alone but not both: known before the first copy.
TEST_F(BackupTest, CopiesThatShareADriveAreCountedTogetherBeforeTheFirstCopy) {
  const QString small = m_dir.filePath("small");
  const test::TmpfsVolume volume(small, QStringLiteral("1m"));
  if (!volume.mounted) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  writeFile(srcPath("a.jpg"), pattern(300'000, 1));
  writeFile(srcPath("b.jpg"), pattern(300'000, 2));

  const QString both =
      addBackupJob({.destination = small + "/main", .backupDestination = small + "/backup"});
  ASSERT_TRUE(waitFinished(both));
  EXPECT_EQ(job(both)->status, TransferStatus::failed);
  EXPECT_EQ(job(both)->errorMessage, QStringLiteral("Drive is full"));
  EXPECT_FALSE(QFileInfo::exists(small + "/main"));
  EXPECT_FALSE(QFileInfo::exists(small + "/backup"));

  // One copy there and the other elsewhere fits.
  const QString apart = addBackupJob({.destination = small + "/main"});
  ASSERT_TRUE(waitFinished(apart));
  EXPECT_EQ(job(apart)->status, TransferStatus::completed)
      << job(apart)->errorMessage.value_or("").toStdString();
}

// A resumed job needs room only for what is still to copy, on each side by its own credit. The
// small drive holds the clip once, not its partial copy and the whole clip again; the partial
// copy lies in the folder of the clip's capture date, where the resume's priming finds it.
TEST_F(BackupTest, AResumeNeedsRoomOnlyForWhatEachSideStillLacks) {
  const QString small = m_dir.filePath("small");
  constexpr qint64 smallBytes = 12 << 20;
  const test::TmpfsVolume volume(small, QStringLiteral("12m"));
  if (!volume.mounted) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  test::SteppingClock stepping;  // every chunk publishes, so the cancel lands inside the clip
  clock = &stepping;
  const QDateTime recorded(QDate(2019, 8, 1), QTime(12, 0), Qt::UTC);
  const QByteArray clip = test::movieFile(test::secondsSince1904(recorded), 0, true, 10 << 20);
  writeFile(srcPath("MVI_0001.MP4"), clip);
  const QString inFolder =
      "/" + recorded.toLocalTime().date().toString(Qt::ISODate) + "/MVI_0001.MP4";
  bool cancelling = true;
  onChange([&](const TransferJob& j) {
    if (cancelling && j.copiedBytes >= (4 << 20) && j.status == TransferStatus::running) {
      engine().cancelJob(j.id);
    }
  });
  const struct {
    const char* name;
    const char* mainOnSmall;    // else the main copy goes to `dst`
    const char* backupOnSmall;  // else the backup, if any, goes to `bak`
    bool backup;
  } cases[] = {{"no backup", "/main", nullptr, false},
               {"the main side on the small drive", "/main", nullptr, true},
               {"the backup side on the small drive", nullptr, "/backup", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& folder : {small + "/main", small + "/backup", dst, bak}) {
      QDir(folder).removeRecursively();
    }
    const QString main = c.mainOnSmall ? small + c.mainOnSmall : dst;
    const QString backup = !c.backup ? QString() : c.backupOnSmall ? small + c.backupOnSmall : bak;
    cancelling = true;
    const QString first = engine().addJob(JobRequest{.source = src,
                                                     .destination = main,
                                                     .sortMode = SortMode::byDate,
                                                     .dateSource = DateSource::captureTime,
                                                     .backupDestination = backup},
                                          true);
    ASSERT_TRUE(waitFinished(first));
    ASSERT_EQ(job(first)->status, TransferStatus::cancelled);
    const QString onSmall = (c.backupOnSmall ? backup : main) + inFolder;
    ASSERT_LT(QFileInfo(onSmall).size(), clip.size());
    ASSERT_GT(QFileInfo(onSmall).size() + clip.size(), smallBytes);  // the whole would not fit
    // The side on the large drive starts over: it is credited nothing, the small one its part.
    if (c.backup) {
      ASSERT_TRUE(QFile::remove((c.backupOnSmall ? main : backup) + inFolder));
    }

    cancelling = false;
    const QString retry = engine().retryJob(first);
    ASSERT_TRUE(waitFinished(retry));
    EXPECT_EQ(job(retry)->status, TransferStatus::completed)
        << job(retry)->errorMessage.value_or("").toStdString();
    EXPECT_TRUE(readFile(onSmall) == clip) << "the copy on the small drive differs";
  }
}

TEST_F(BackupTest, AFullBackupFailsTheJobByNameAndKeepsTheMainCopies) {
  const QString small = m_dir.filePath("small");
  const test::TmpfsVolume volume(small, QStringLiteral("1m"));
  if (!volume.mounted) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  writeFile(srcPath("a.jpg"), pattern(300'000, 1));
  writeFile(srcPath("b.jpg"), pattern(400'000, 2));
  writeFile(srcPath("clip.mp4"), pattern(3 << 20, 3));

  // Known before the first copy: nothing is written anywhere.
  const QString early = addBackupJob({.backupDestination = small + "/early"});
  ASSERT_TRUE(waitFinished(early));
  EXPECT_EQ(job(early)->status, TransferStatus::failed);
  EXPECT_EQ(job(early)->errorMessage, QStringLiteral("Backup: Drive is full"));
  EXPECT_FALSE(QFileInfo::exists(dst));
  EXPECT_FALSE(QFileInfo::exists(small + "/early"));

  // Met while copying (overwriting is never stopped beforehand): the main copies written so far
  // stay whole, and the clip is left partly written at both.
  const QString late = addBackupJob(
      {.duplicateAction = DuplicateAction::overwrite, .backupDestination = small + "/late"});
  ASSERT_TRUE(waitFinished(late));
  EXPECT_EQ(job(late)->status, TransferStatus::failed);
  EXPECT_EQ(job(late)->errorMessage, QStringLiteral("Backup: Drive is full"));
  EXPECT_EQ(readFile(dstPath("a.jpg")), pattern(300'000, 1));
  EXPECT_EQ(readFile(dstPath("b.jpg")), pattern(400'000, 2));
  ASSERT_TRUE(job(late)->lastRun.has_value());
  QStringList partial;
  for (const TransferRunReport::PartialFile& file : job(late)->lastRun->partialFiles) {
    partial.append(file.target);
    EXPECT_EQ(file.writtenBytes, QFileInfo(file.target).size()) << file.target.toStdString();
  }
  EXPECT_EQ(partial, (QStringList{dstPath("clip.mp4"), small + "/late/clip.mp4"}));
}

TEST_F(BackupTest, ACancelledImportResumesWithOneCopyAheadOfTheOther) {
  test::SteppingClock stepping;  // every chunk publishes, so the cancel lands inside the clip
  clock = &stepping;
  const QByteArray photo = pattern(300'000, 1);
  const QByteArray clip = pattern(8 << 20, 2);
  writeFile(srcPath("a.jpg"), photo);
  writeFile(srcPath("clip.mp4"), clip);
  bool cancelling = true;
  onChange([&](const TransferJob& j) {
    if (cancelling && j.copiedBytes >= photo.size() + (2 << 20) &&
        j.status == TransferStatus::running) {
      engine().cancelJob(j.id);
    }
  });
  const QString first = addBackupJob({.duplicateAction = DuplicateAction::rename});
  ASSERT_TRUE(waitFinished(first));
  ASSERT_EQ(job(first)->status, TransferStatus::cancelled);
  ASSERT_EQ(job(first)->lastRun->partialFiles.size(), 2);

  // One copy further on than the other: the backup's clip gets 1 MiB more, the main one loses
  // its last bytes, and the backup's photo is gone.
  const qint64 left = QFileInfo(dstPath("clip.mp4")).size();
  ASSERT_GT(left, 1 << 20);
  ASSERT_LT(left + (1 << 20), clip.size());
  writeFile(bak + "/clip.mp4", clip.left(left + (1 << 20)));
  writeFile(dstPath("clip.mp4"), clip.left(left - 1000));
  ASSERT_TRUE(QFile::remove(bak + "/a.jpg"));

  cancelling = false;
  const QString retry = engine().retryJob(first);
  ASSERT_FALSE(retry.isEmpty());
  EXPECT_EQ(job(retry)->request.backupDestination, bak);
  ASSERT_TRUE(waitFinished(retry));
  ASSERT_EQ(job(retry)->status, TransferStatus::completed)
      << job(retry)->errorMessage.value_or("").toStdString();
  // Nothing under a free name; each copy whole.
  for (const QString& folder : {dst, bak}) {
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"a.jpg", "clip.mp4"}));
    EXPECT_EQ(readFile(folder + "/a.jpg"), photo);
    EXPECT_EQ(readFile(folder + "/clip.mp4"), clip);
  }
  EXPECT_EQ(job(retry)->copiedBytes, job(retry)->totalBytes);
  // Each target got only what it lacked.
  EXPECT_EQ(job(retry)->lastRun->writtenBytes,
            photo.size() + (clip.size() - (left - 1000)) + (clip.size() - (left + (1 << 20))));
  EXPECT_EQ(job(retry)->lastRun->continuedFiles, 1);
}

TEST_F(BackupTest, VerificationCatchesAFlippedByteInEitherCopy) {
  const QByteArray bytes = pattern(5000, 1);
  for (const bool inBackup : {false, true}) {
    SCOPED_TRACE(inBackup ? "backup" : "main");
    const QString main = dst + (inBackup ? "/b" : "/m");
    const QString backup = bak + (inBackup ? "/b" : "/m");
    writeFile(srcPath("a.jpg"), bytes);
    bool flipped = false;
    QMetaObject::Connection watch =
        QObject::connect(&engine(), &TransferEngine::changed, &engine(), [&] {
          for (const auto& j : engine().jobs()) {
            if (!flipped && j->request.destination == main && j->phase == phase::verifying) {
              flipped = true;
              QByteArray changed = bytes;
              changed[2500] = char(changed[2500] ^ 0x01);
              writeFile((inBackup ? backup : main) + "/a.jpg", changed);
            }
          }
        });
    const QString id =
        addBackupJob({.destination = main, .verifyCopies = true, .backupDestination = backup});
    ASSERT_TRUE(waitFinished(id));
    QObject::disconnect(watch);
    EXPECT_TRUE(flipped);
    EXPECT_EQ(job(id)->status, TransferStatus::failed);
    EXPECT_EQ(job(id)->errorMessage,
              QString(inBackup ? "Backup: " : "") +
                  "Verification failed: copied file does not match source (a.jpg), set aside as "
                  "a.jpg.failed-verification");
    // The copy that failed left its name; the other one was not touched.
    const QString failed = inBackup ? backup : main;
    EXPECT_FALSE(QFile::exists(failed + "/a.jpg"));
    EXPECT_TRUE(QFile::exists(failed + "/a.jpg.failed-verification"));
    EXPECT_EQ(readFile((inBackup ? main : backup) + "/a.jpg"), bytes);
  }
}

TEST_F(BackupTest, ABackupThatIsTheDestinationIsRefused) {
  writeFile(srcPath("a.jpg"), pattern(5000, 1));
  QDir().mkpath(dst);
  for (const QString& backup : {dst, dst + "/", dst + "/../dst"}) {
    const QString id = addBackupJob({.backupDestination = backup});
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(job(id)->status, TransferStatus::failed);
    EXPECT_EQ(job(id)->errorMessage, QStringLiteral("Backup: the same folder as the destination"));
  }
  EXPECT_TRUE(QDir(dst).isEmpty());
}

TEST_F(BackupTest, ABackupOnTheSourceIsRefusedBeforeAnythingIsWritten) {
  writeFile(srcPath("DCIM/a.jpg"), pattern(5000, 1));
  const QMap<QString, QString> card = treeOf(src);
  ASSERT_TRUE(QFile::link(src + "/DCIM", m_dir.filePath("cardLink")));
  for (const QString& backup :
       {src, src + "/backup", src + "/DCIM/../backup", m_dir.filePath("cardLink") + "/backup"}) {
    SCOPED_TRACE(backup.toStdString());
    const QString id = addBackupJob({.backupDestination = backup});
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(job(id)->status, TransferStatus::failed);
    EXPECT_EQ(job(id)->errorMessage, QStringLiteral("Backup: the source folder or inside it"));
    EXPECT_EQ(job(id)->totalFiles, 0);
  }
  EXPECT_EQ(treeOf(src), card);
  EXPECT_FALSE(QFileInfo::exists(dst));
  // The main destination may still lie inside the source, with the backup elsewhere.
  const QString id = addBackupJob({.destination = src + "/imported"});
  ASSERT_TRUE(waitFinished(id));
  EXPECT_EQ(job(id)->status, TransferStatus::completed)
      << job(id)->errorMessage.value_or("").toStdString();
  EXPECT_EQ(readFile(bak + "/a.jpg"), pattern(5000, 1));
}

}  // namespace
}  // namespace corvanta
