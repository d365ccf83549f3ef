// Whether a job of the desktop app uses a volume, told from its data folder; which mounted volume
// holds a path; and whether a job's end lets its card go.

#include "services/card_release/volume_in_use.h"

#include "app/single_instance.h"
#include "support/files.h"

#include <QDir>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace corvanta::card_release {
namespace {

// Runs table-driven checks with no volume mounted. The first test plays the desktop app: it takes
// the app's lock, writes a one-job state file into a temporary data folder and asks
// appJobUsesVolume about a plain folder standing for the card. Lock and file both count, since the
// file can outlive the app that wrote it. The other tests hand rootHolding and ejectsWhenDone path
// strings and jobs built in memory.
TEST(AppJobUsesVolume, OnlyARunningOrPausedJobOfARunningAppOnTheVolume) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString data = dir.filePath("data");
  const QString card = dir.filePath("card");
  test::writeFile(card + "/DCIM/IMG_1.JPG", "photo");
  // The app's own lock: the look at it must find the one the app takes.
  ASSERT_EQ(appLockPath(data), SingleInstance::lockFilePath(data));
  // QLockFile does not create missing folders, so the data folder must exist before tryLock.
  ASSERT_TRUE(QDir().mkpath(data));
  QLockFile lock(appLockPath(data));
  ASSERT_TRUE(lock.tryLock(0));

  struct Case {
    const char* status;
    QString source;
    QString destination;
    bool uses;
  };
  const QString elsewhere = dir.filePath("elsewhere");
  // The paused, queued and completed rows share the same paths, so the status alone turns their
  // answer.
  const Case cases[] = {
      {"running", card + "/DCIM", elsewhere, true},
      {"paused", card, elsewhere, true},
      {"running", elsewhere, card + "/imports", true},  // writing to it
      {"queued", card, elsewhere, false},
      {"completed", card, elsewhere, false},
      {"running", elsewhere, dir.filePath("card2"), false},  // a name that begins the same
  };
  for (const Case& c : cases) {
    // Each row replaces the whole state, so the answer must come from a fresh read. The one arg
    // call fills all three places at once, so a % in a path is not taken for a placeholder.
    test::writeFile(appStatePath(data),
                    QStringLiteral("{\"jobs\":[{\"id\":\"1\",\"source\":\"%1\",\"destination\":"
                                   "\"%2\",\"status\":\"%3\"}]}")
                        .arg(c.source, c.destination, QLatin1String(c.status))
                        .toUtf8());
    EXPECT_EQ(appJobUsesVolume(data, card), c.uses) << c.status << " " << c.source.toStdString();
  }
  // The app gone (a crash left its jobs running): no job of it reads the card any more.
  test::writeFile(appStatePath(data),
                  QStringLiteral("{\"jobs\":[{\"id\":\"1\",\"source\":\"%1\",\"destination\":"
                                 "\"%2\",\"status\":\"running\"}]}")
                      .arg(card, elsewhere)
                      .toUtf8());
  // The same state file gives true here and false after the unlock, so the lock alone decides.
  EXPECT_TRUE(appJobUsesVolume(data, card));
  lock.unlock();
  EXPECT_FALSE(appJobUsesVolume(data, card));
}

// CARD/inner/DCIM lies below both CARD and CARD/inner, and the longer root wins. The ".." row
// shows that the path is resolved before it is compared: it becomes /media/ana/CARD2/DCIM. A path
// below none of the roots gives an empty string.
TEST(RootHolding, TheLongestRootThatHoldsThePathByName) {
  const QStringList roots{"/media/ana/CARD", "/media/ana/CARD/inner", "/media/ana/CARD2"};
  const struct {
    QString path;
    QString root;
  } cases[] = {
      {"/media/ana/CARD", "/media/ana/CARD"},
      {"/media/ana/CARD/DCIM/", "/media/ana/CARD"},
      {"/media/ana/CARD/inner/DCIM", "/media/ana/CARD/inner"},  // a volume mounted inside
      {"/media/ana/CARD2/DCIM", "/media/ana/CARD2"},            // not CARD's by its prefix
      {"/media/ana/CARD/../CARD2/DCIM", "/media/ana/CARD2"},
      {"/home/ana/Pictures", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rootHolding(c.path, roots), c.root) << c.path.toStdString();
  }
}

// Each row starts from a job that may eject, then changes that job or adds one other to the queue,
// so a failing row points to a single condition.
TEST(EjectsWhenDone, OnlyAfterACompleteJobThatAskedAndWithNothingElseOfTheQueueOnTheCard) {
  const QString card = "/media/ana/EOS_DIGITAL";
  const auto jobOf = [](const QString& id, TransferStatus status, const QString& source) {
    auto job = std::make_shared<TransferJob>();
    job->id = id;
    job->status = status;
    job->request.source = source;
    job->request.destination = "/photos";
    job->copiedFiles = 10;
    job->totalFiles = 10;
    // The report must be present because verified() writes through lastRun; one row resets it.
    job->lastRun = TransferRunReport{};
    return job;
  };
  struct Case {
    const char* name;
    std::function<void(TransferJob&)> change;
    QList<std::shared_ptr<const TransferJob>> others;
    bool ejects;
  };
  // Files verified in this run and before it add up: 4 + 6 covers all 10 and ejects, 9 + 0 leaves
  // one out and does not.
  const auto verified = [](qint64 verifiedNow, qint64 before) {
    return [verifiedNow, before](TransferJob& job) {
      job.request.verifyCopies = true;
      job.lastRun->verifiedFiles = verifiedNow;
      job.lastRun->alreadyVerifiedFiles = before;
    };
  };
  const Case cases[] = {
      {"completed, asked", nullptr, {}, true},
      {"not asked", [](TransferJob& job) { job.request.ejectWhenDone = false; }, {}, false},
      {"failed", [](TransferJob& job) { job.status = TransferStatus::failed; }, {}, false},
      {"cancelled", [](TransferJob& job) { job.status = TransferStatus::cancelled; }, {}, false},
      {"verified every file", verified(10, 0), {}, true},
      {"verified every file, some before", verified(4, 6), {}, true},
      {"partly verified", verified(9, 0), {}, false},
      {"verification on, no report",
       [](TransferJob& job) {
         job.request.verifyCopies = true;
         job.lastRun.reset();
       },
       {},
       false},
      {"another job of the card queued",
       nullptr,
       {jobOf("2", TransferStatus::queued, card + "/DCIM")},
       false},
      {"another job of the card paused",
       nullptr,
       {jobOf("2", TransferStatus::paused, card)},
       false},
      {"another job of the card finished",
       nullptr,
       {jobOf("2", TransferStatus::completed, card)},
       true},
      {"another job queued elsewhere",
       nullptr,
       {jobOf("2", TransferStatus::queued, "/media/ana/OTHER")},
       true},
      {"the source not on the volume",
       [](TransferJob& job) { job.request.source = "/home/ana/DCIM"; },
       {},
       false},
  };
  for (const Case& c : cases) {
    auto job = jobOf("1", TransferStatus::completed, card + "/DCIM");
    job->request.ejectWhenDone = true;
    // Rows with nullptr keep the job as it is; calling an empty std::function would throw.
    if (c.change) {
      c.change(*job);
    }
    // The finished job is in the queue list itself and must not count as another user of the card.
    QList<std::shared_ptr<const TransferJob>> jobs{job};
    jobs.append(c.others);
    EXPECT_EQ(ejectsWhenDone(*job, jobs, card), c.ejects) << c.name;
  }
  EXPECT_FALSE(ejectsWhenDone(*jobOf("1", TransferStatus::completed, card), {}, QString()));
}

}  // namespace
}  // namespace corvanta::card_release
