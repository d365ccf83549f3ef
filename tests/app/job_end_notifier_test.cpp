// A word from the tray when an import ends while the user works in another window.

#include "app/job_end_notifier.h"
#include "services/transfer/transfer_engine.h"
#include "support/app_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;

// The tests built on this fixture begin with the app started, the engine loaded and two small
// photos in the source folder, which is why a completed import is expected to report 2 files.
class JobEndNotifierTest : public test::AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    startSeenApp();
    ASSERT_TRUE(waitUntil([this] { return m_app->engine().isLoaded(); }));
    m_source = m_root.filePath(QStringLiteral("card/DCIM"));
    test::writeFile(m_source + QStringLiteral("/IMG_0001.JPG"), "photo");
    test::writeFile(m_source + QStringLiteral("/IMG_0002.JPG"), "photo 2");
  }

  // Runs a job to its end; gives its status.
  TransferStatus runJob(const QString& source, const QString& destination) {
    TransferEngine& engine = m_app->engine();
    const QString id =
        engine.addJob(JobRequest{.source = source, .destination = destination}, true);
    // A job not found in the list counts as unfinished, so the wait goes on until it times out.
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(waitUntil([&] {
      for (const auto& job : engine.jobs()) {
        if (job->id == id) {
          return isFinished(job->status);
        }
      }
      return false;
    }));
    // Lets events run a little longer, so that a message sent just after the status changed is
    // recorded before the caller looks; a test that expects none would otherwise look too early.
    test::spin(20);
    for (const auto& job : engine.jobs()) {
      if (job->id == id) {
        return job->status;
      }
    }
    // Reached only if the job is no longer listed; the callers expect completed or failed, so they
    // fail on it.
    return TransferStatus::queued;
  }

  QList<std::pair<QString, QString>>& messages() { return m_fakes.tray->messages; }

  // Has no parent, so it is a window of its own and can take the active state from the app's
  // window.
  QWidget m_elsewhere;
  QString m_source;
};

TEST_F(JobEndNotifierTest, AnImportThatEndsWhileTheWindowIsElsewhereIsToldByTheTray) {
  // The user works in another window.
  m_elsewhere.show();
  m_elsewhere.activateWindow();
  ASSERT_TRUE(waitUntil([this] { return m_elsewhere.isActiveWindow(); }));

  const QString photos = m_root.filePath(QStringLiteral("Photos"));
  ASSERT_EQ(runJob(m_source, photos), TransferStatus::completed);
  // Nothing creates this folder, which makes the job fail.
  ASSERT_EQ(runJob(m_root.filePath(QStringLiteral("gone")), photos), TransferStatus::failed);
  EXPECT_EQ(messages(), (QList<std::pair<QString, QString>>{
                            {"Corvanta", "Imported 2 files to " + photos},
                            {"Corvanta", "Import failed: Source folder not found"}}));

  // A click on the notification brings the window up.
  window()->hide();
  m_fakes.liveTray->clickMessage();
  EXPECT_TRUE(window()->isVisible());
}

TEST_F(JobEndNotifierTest, NothingIsSaidWhileTheWindowIsActiveOrWithoutATray) {
  ASSERT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
  ASSERT_EQ(runJob(m_source, m_root.filePath(QStringLiteral("one"))), TransferStatus::completed);
  window()->hide();  // hidden to the tray, but the tray went away
  m_fakes.tray->available = false;
  ASSERT_EQ(runJob(m_source, m_root.filePath(QStringLiteral("two"))), TransferStatus::completed);
  EXPECT_TRUE(messages().isEmpty());
}

TEST(JobEndNotifierText, SaysWhatEndedAndNothingForACancel) {
  TransferJob job;
  job.request.destination = QStringLiteral("/home/ana/Pictures");
  job.status = TransferStatus::completed;
  job.copiedFiles = 1;
  EXPECT_EQ(JobEndNotifier::messageFor(job), "Imported 1 file to /home/ana/Pictures");
  job.copiedFiles = 412;
  EXPECT_EQ(JobEndNotifier::messageFor(job), "Imported 412 files to /home/ana/Pictures");
  job.status = TransferStatus::failed;
  job.errorMessage = QStringLiteral("Drive is full");
  EXPECT_EQ(JobEndNotifier::messageFor(job), "Import failed: Drive is full");
  // The count of 412 and the error text are still set from the steps above, so the empty result
  // comes from the status alone.
  job.status = TransferStatus::cancelled;
  EXPECT_EQ(JobEndNotifier::messageFor(job), QString());
}

}  // namespace
}  // namespace corvanta
