// What a verified job calls verified: a copy that fails its verification never keeps its name, a
// file found complete where its copy goes counts only once verified (or recorded as verified in
// the import history), and a run after a kill takes the copies the killed run finished as their
// files' own, never writing a "(1)" beside them.

#include "platform/fs/file_ops.h"
#include "services/history/import_history.h"
#include "support/platform.h"

#include "engine_fixture.h"

namespace corvanta {
namespace {

using test::pattern;
using test::readFile;
using test::writeFile;

// The source's bytes with one byte flipped.
QByteArray flipped(QByteArray bytes, qsizetype at) {
  bytes[at] = char(bytes[at] ^ 0x01);
  return bytes;
}

class VerifiedJobTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    bak = m_dir.filePath("bak");
    historyPath = m_dir.filePath("history/import_history.sqlite3");
    m_engine =
        std::make_unique<TransferEngine>(TransferEngine::Options{QString(), clock, historyPath});
  }

  std::shared_ptr<const TransferJob> importWith(JobRequest request) {
    request.source = src;
    request.destination = dst;
    const QString id = engine().addJob(request, true);
    EXPECT_TRUE(waitFinished(id));
    // The run's last records are written before the runner stops.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !engine().isRunnerActive(); }, 30000));
    return job(id);
  }

  // What a run killed after its last byte and before its verification leaves: the whole copy,
  // with its source's modification time, and no record of it.
  void placeFinishedCopy(const QString& copy, const QByteArray& bytes, const QString& source) {
    writeFile(copy, bytes);
    file_ops::setModifiedTimeUs(copy, file_ops::modifiedTimeUs(source));
  }

  QString bak;
  QString historyPath;
};

// A copy that fails its verification leaves its name, main or backup: doing what the failure says
// (the same import under skip) then copies that file again and verifies it, instead of passing the
// bad copy as verified.
TEST_F(VerifiedJobTest, ACopyThatFailsItsVerificationIsSetAsideAndCopiedAgainUnderSkip) {
  const QByteArray bytes = pattern(5000, 1);
  writeFile(srcPath("a.jpg"), bytes);
  for (const bool inBackup : {false, true}) {
    SCOPED_TRACE(inBackup ? "backup" : "main");
    QDir(dst).removeRecursively();
    QDir(bak).removeRecursively();
    const QString failing = (inBackup ? bak : dst) + "/a.jpg";
    bool flip = true;
    QMetaObject::Connection watch =
        QObject::connect(&engine(), &TransferEngine::changed, &engine(), [&] {
          for (const auto& j : engine().jobs()) {
            // Once the copy is written (a copy found complete is verified before it).
            if (flip && j->status == TransferStatus::running && j->phase == phase::verifying &&
                QFile::exists(failing)) {
              flip = false;
              writeFile(failing, flipped(bytes, 2500));
            }
          }
        });
    // Twice: the second copy set aside takes the next free name.
    for (const char* kept : {"a.jpg.failed-verification", "a.jpg.failed-verification-2"}) {
      flip = true;
      const auto failed = importWith({.duplicateAction = DuplicateAction::skip,
                                      .verifyCopies = true,
                                      .backupDestination = bak});
      ASSERT_EQ(failed->status, TransferStatus::failed);
      EXPECT_TRUE(failed->errorMessage->endsWith(QString(", set aside as ") + kept))
          << failed->errorMessage->toStdString();
      EXPECT_FALSE(QFile::exists(failing));
      EXPECT_EQ(readFile((inBackup ? bak : dst) + "/" + kept), flipped(bytes, 2500));
    }
    QObject::disconnect(watch);

    const auto again = importWith(
        {.duplicateAction = DuplicateAction::skip, .verifyCopies = true, .backupDestination = bak});
    ASSERT_EQ(again->status, TransferStatus::completed) << again->errorMessage->toStdString();
    EXPECT_EQ(again->phase, phase::completedVerified);
    EXPECT_EQ(again->lastRun->verifiedFiles, 1);
    EXPECT_EQ(readFile(dst + "/a.jpg"), bytes);
    EXPECT_EQ(readFile(bak + "/a.jpg"), bytes);
  }
}

// The copies a killed run finished (whole, with their source's time, unrecorded): a verified run
// under skip reads each back before it counts, for the main copy and the backup alike. One with a
// flipped byte fails the file and is left as it is.
TEST_F(VerifiedJobTest, AFileFoundCompleteUnderSkipCountsAsVerifiedOnlyOnceVerified) {
  const QByteArray bytes = pattern(70'000, 2);
  writeFile(srcPath("DCIM/a.jpg"), bytes);
  writeFile(srcPath("DCIM/b.jpg"), pattern(3000, 3));
  struct Case {
    const char* what;
    QByteArray main, backup;  // what the destination and the backup hold of a.jpg
    QString message;
  };
  const Case cases[] = {
      {"intact", bytes, bytes, {}},
      {"main flipped", flipped(bytes, 40'000), bytes,
       "Verification failed: a different file of the same name is already there (DCIM/a.jpg)"},
      {"backup flipped", bytes, flipped(bytes, 7),
       "Backup: Verification failed: a different file of the same name is already there "
       "(DCIM/a.jpg)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(dst).removeRecursively();
    QDir(bak).removeRecursively();
    // No record of an earlier case's copy: the history goes with its engine, whose database is
    // closed first (on Windows an open file cannot be removed).
    closeEngine();
    ASSERT_TRUE(QDir(m_dir.filePath("history")).removeRecursively());
    m_engine =
        std::make_unique<TransferEngine>(TransferEngine::Options{QString(), clock, historyPath});
    placeFinishedCopy(dst + "/a.jpg", c.main, srcPath("DCIM/a.jpg"));
    placeFinishedCopy(bak + "/a.jpg", c.backup, srcPath("DCIM/a.jpg"));
    const auto done = importWith(
        {.duplicateAction = DuplicateAction::skip, .verifyCopies = true, .backupDestination = bak});
    if (c.message.isEmpty()) {
      ASSERT_EQ(done->status, TransferStatus::completed) << done->errorMessage->toStdString();
      EXPECT_EQ(done->phase, phase::completedVerified);
      EXPECT_EQ(done->lastRun->skippedFiles, 1);
      EXPECT_EQ(done->lastRun->verifiedFiles, 2);
      EXPECT_EQ(done->lastRun->alreadyVerifiedFiles, 0);
      // Found and verified, it is recorded now with its digest, as the copy written is.
      const ImportHistory history(historyPath);
      EXPECT_EQ(history.verifiedCopiesUnder(dst).size(), 2);
      EXPECT_EQ(history.verifiedCopiesUnder(bak).size(), 2);
    } else {
      EXPECT_EQ(done->status, TransferStatus::failed);
      EXPECT_NE(done->phase, phase::completedVerified);
      EXPECT_EQ(done->errorMessage, c.message);
      EXPECT_EQ(test::slashes(done->lastRun->differingFile),
                (c.main == bytes ? bak : dst) + "/a.jpg");
    }
    // Never written over, nor set aside: not a copy this run made.
    EXPECT_EQ(readFile(dst + "/a.jpg"), c.main);
    EXPECT_EQ(readFile(bak + "/a.jpg"), c.backup);
  }
}

// Two files of one name (two camera folders, laid out flat): the killed run wrote the second under
// a free name. Each finds its own copy again; the first one's is never taken for the second's.
TEST_F(VerifiedJobTest, TwoFilesOfOneNameEachFindTheirOwnCopy) {
  writeFile(srcPath("DCIM/100/a.jpg"), pattern(6000, 9));
  writeFile(srcPath("DCIM/101/a.jpg"), pattern(7000, 10));
  placeFinishedCopy(dstPath("a.jpg"), pattern(6000, 9), srcPath("DCIM/100/a.jpg"));
  placeFinishedCopy(dstPath("a (1).jpg"), pattern(7000, 10), srcPath("DCIM/101/a.jpg"));
  const auto done = importWith({.duplicateAction = DuplicateAction::skip, .verifyCopies = true});
  ASSERT_EQ(done->status, TransferStatus::completed) << done->errorMessage->toStdString();
  EXPECT_EQ(done->phase, phase::completedVerified);
  EXPECT_EQ(done->lastRun->skippedFiles, 2);
  EXPECT_EQ(done->lastRun->verifiedFiles, 2);
  EXPECT_EQ(QDir(dst).entryList(QDir::Files), (QStringList{"a (1).jpg", "a.jpg"}));
}

// The history's verified record of the very copy, still of its length and time, spares reading it
// again: "already verified", apart from what this run verified. A copy changed since its record
// (its time), or recorded unverified, is read again.
TEST_F(VerifiedJobTest, AVerifiedRecordOfTheVeryCopyCountsAsAlreadyVerified) {
  writeFile(srcPath("a.jpg"), pattern(9000, 4));
  writeFile(srcPath("b.jpg"), pattern(8000, 5));
  const auto plain = importWith({.duplicateAction = DuplicateAction::skip});
  ASSERT_EQ(plain->status, TransferStatus::completed);

  const auto firstVerified =
      importWith({.duplicateAction = DuplicateAction::skip, .verifyCopies = true});
  ASSERT_EQ(firstVerified->status, TransferStatus::completed);
  EXPECT_EQ(firstVerified->lastRun->verifiedFiles, 2);  // recorded unverified: read
  EXPECT_EQ(firstVerified->lastRun->alreadyVerifiedFiles, 0);

  const auto again = importWith({.duplicateAction = DuplicateAction::skip, .verifyCopies = true});
  ASSERT_EQ(again->status, TransferStatus::completed);
  EXPECT_EQ(again->phase, phase::completedVerified);
  EXPECT_EQ(again->lastRun->verifiedFiles, 0);
  EXPECT_EQ(again->lastRun->alreadyVerifiedFiles, 2);

  test::setMtime(dstPath("b.jpg"), 1'600'000'000);
  const auto touched = importWith({.duplicateAction = DuplicateAction::skip, .verifyCopies = true});
  ASSERT_EQ(touched->status, TransferStatus::completed);
  EXPECT_EQ(touched->lastRun->verifiedFiles, 1);
  EXPECT_EQ(touched->lastRun->alreadyVerifiedFiles, 1);
}

// After a kill, an only-new import under rename finds the copies the killed run finished but did
// not record: each is its file's copy, recorded now, with no "(1)" beside it. A different file of
// the name keeps it, and the copy goes under a free name; in a verified run a copy with a flipped
// byte is such a file.
TEST_F(VerifiedJobTest, AfterAKillRenameTakesTheFilesOwnFinishedCopyAndRecordsIt) {
  const QByteArray photo = pattern(40'000, 6);
  const QByteArray clip = pattern(30'000, 7);
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verified" : "not verified");
    QDir(m_dir.filePath("history")).removeRecursively();
    QDir(dst).removeRecursively();
    QDir(src).removeRecursively();
    writeFile(srcPath("DCIM/a.jpg"), photo);
    writeFile(srcPath("DCIM/b.mp4"), clip);
    writeFile(srcPath("DCIM/c.jpg"), pattern(20'000, 8));
    placeFinishedCopy(dstPath("a.jpg"), photo, srcPath("DCIM/a.jpg"));
    // The same length and time, one byte off: only a verification tells it from the clip's copy.
    placeFinishedCopy(dstPath("b.mp4"), verify ? flipped(clip, 10) : clip, srcPath("DCIM/b.mp4"));
    writeFile(dstPath("c.jpg"), "another photo of the name");

    JobRequest request{.verifyCopies = verify};
    request.onlyNewFiles = true;
    const auto done = importWith(request);
    ASSERT_EQ(done->status, TransferStatus::completed) << done->errorMessage->toStdString();
    EXPECT_EQ(done->phase, verify ? phase::completedVerified : phase::completed);
    EXPECT_FALSE(QFile::exists(dstPath("a (1).jpg")));
    EXPECT_EQ(QFile::exists(dstPath("b (1).mp4")), verify);
    EXPECT_EQ(readFile(dstPath(verify ? "b (1).mp4" : "b.mp4")), clip);
    EXPECT_EQ(readFile(dstPath("c (1).jpg")), pattern(20'000, 8));
    EXPECT_EQ(done->lastRun->skippedFiles, verify ? 1 : 2);
    EXPECT_EQ(done->lastRun->renamedFiles, verify ? 2 : 1);
    EXPECT_EQ(done->lastRun->verifiedFiles, verify ? 3 : 0);

    // Every file is recorded: the next only-new import leaves each out.
    const auto next = importWith(request);
    ASSERT_EQ(next->status, TransferStatus::completed);
    EXPECT_EQ(next->lastRun->alreadyImportedFiles, 3);
    EXPECT_EQ(next->totalFiles, 0);
  }
}

}  // namespace
}  // namespace corvanta
