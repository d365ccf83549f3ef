#include "services/cards/sd_card_watcher.h"

#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine.h"

#include "support/files.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <semaphore>
#include <stdexcept>
#include <vector>

namespace corvanta {

// How a report reads in a failed expectation.
static void PrintTo(const DetectedCard& card, std::ostream* out) {
  *out << "{" << card.rootPath.toStdString() << ", " << card.label.toStdString() << "}";
}

namespace {

using test::runTask;

// What the fake lister gives, set by the test.
struct FakeRoots {
  QStringList roots;
  bool failing = false;
  int listings = 0;
  // When set, the next listing takes its snapshot at once but hands it over only when the gate
  // is finished: a slow listing that overlaps later polls.
  QPromise<void>* holdNextBehind = nullptr;
};

class FakeMediaRootLister final : public MediaRootLister {
public:
  explicit FakeMediaRootLister(std::shared_ptr<FakeRoots> state) : m_state(std::move(state)) {}

  QCoro::Task<QStringList> listMediaRoots() override {
    const std::shared_ptr<FakeRoots> state = m_state;
    ++state->listings;
    if (state->failing) {
      throw std::runtime_error("cannot list the media roots");
    }
    const QStringList snapshot = state->roots;
    if (QPromise<void>* gate = std::exchange(state->holdNextBehind, nullptr)) {
      co_await gate->future();
    }
    co_return snapshot;
  }

private:
  std::shared_ptr<FakeRoots> m_state;
};

// Keeps every thread of the I/O pool busy while it lives, so that work sent to the pool (the
// camera tests) waits: a poll that reaches its camera test is then certainly suspended there.
class HeldIoPool final {
public:
  HeldIoPool() : m_threads(ioPool().maxThreadCount()) {
    for (int i = 0; i < m_threads; ++i) {
      // The threads share the semaphores with the holder: they may still be leaving them after
      // the holder is gone.
      ioPool().start([gates = m_gates] {
        gates->started.release();
        gates->released.acquire();
      });
    }
    for (int i = 0; i < m_threads; ++i) {
      m_gates->started.acquire();
    }
  }
  ~HeldIoPool() { release(); }
  HeldIoPool(const HeldIoPool&) = delete;
  HeldIoPool& operator=(const HeldIoPool&) = delete;

  void release() {
    if (!m_releasedAll) {
      m_releasedAll = true;
      m_gates->released.release(m_threads);
    }
  }

private:
  struct Gates {
    std::counting_semaphore<> started{0};
    std::counting_semaphore<> released{0};
  };
  int m_threads;
  bool m_releasedAll = false;
  std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
};

class SdCardWatcherTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  // A folder standing for a mounted volume, holding the given top-level folders.
  QString volume(const QString& name, const QStringList& folders = {}) {
    const QString root = m_dir.filePath(name);
    QDir().mkpath(root);
    for (const QString& folder : folders) {
      QDir().mkpath(root + QLatin1Char('/') + folder);
    }
    return root;
  }

  // A watcher on the fake lister whose timer never fires during a test: polls are stepped.
  std::unique_ptr<SdCardWatcher> makeWatcher(
      std::chrono::milliseconds interval = std::chrono::hours(1)) {
    return std::make_unique<SdCardWatcher>(std::make_unique<FakeMediaRootLister>(m_roots),
                                           interval);
  }

  // Starts the watcher with a handler that records the reports, and waits for the priming.
  void startRecording(SdCardWatcher& watcher, std::vector<DetectedCard>& into) {
    QSignalSpy primed(&watcher, &SdCardWatcher::primed);
    watcher.start([&into](const DetectedCard& card) { into.push_back(card); });
    ASSERT_TRUE(primed.count() > 0 || primed.wait(10000));
  }

  static DetectedCard cardAt(const QString& root) {
    return DetectedCard{root, QStringLiteral("Card detected on ") + root};
  }

  QTemporaryDir m_dir;
  std::shared_ptr<FakeRoots> m_roots = std::make_shared<FakeRoots>();
  std::vector<DetectedCard> m_reports;
};

TEST(CardLabel, NamesTheDriveWithoutBackslashesOnWindowsAndTheMountPointElsewhere) {
  EXPECT_EQ(cardLabel(QStringLiteral("F:\\"), PathStyle::windows),
            QStringLiteral("Card detected on F:"));
  EXPECT_EQ(cardLabel(QStringLiteral("E:\\"), PathStyle::windows),
            QStringLiteral("Card detected on E:"));
  EXPECT_EQ(cardLabel(QStringLiteral("/media/ann/EOS_DIGITAL"), PathStyle::posix),
            QStringLiteral("Card detected on /media/ann/EOS_DIGITAL"));
  // A backslash is an ordinary character of a POSIX mount point and stays.
  EXPECT_EQ(cardLabel(QStringLiteral("/media/a\\b"), PathStyle::posix),
            QStringLiteral("Card detected on /media/a\\b"));
}

TEST_F(SdCardWatcherTest, ACardPresentAtStartIsReportedOnlyAfterItIsTakenOutAndInsertedAgain) {
  const QString card = volume(QStringLiteral("card"), {QStringLiteral("DCIM")});
  m_roots->roots = {card};
  auto watcher = makeWatcher();
  startRecording(*watcher, m_reports);

  runTask(watcher->poll());
  EXPECT_TRUE(m_reports.empty());

  m_roots->roots = {};
  runTask(watcher->poll());
  m_roots->roots = {card};
  runTask(watcher->poll());
  runTask(watcher->poll());
  EXPECT_EQ(m_reports, std::vector<DetectedCard>{cardAt(card)});
}

TEST_F(SdCardWatcherTest, ANewRootIsReportedOnceWhenItsTopLevelHoldsACameraFolder) {
  struct Case {
    QStringList folders;
    QStringList files;
    bool reported;
  };
  const Case cases[] = {
      {{QStringLiteral("DCIM")}, {}, true},
      {{QStringLiteral("PRIVATE")}, {}, true},
      {{QStringLiteral("AVCHD")}, {}, true},
      {{QStringLiteral("MP_ROOT")}, {}, true},
      {{QStringLiteral("Documents"), QStringLiteral("MISC"), QStringLiteral("DCIM")}, {}, true},
      {{}, {}, false},
      {{QStringLiteral("Photos"), QStringLiteral("MISC")}, {}, false},
      {{QStringLiteral("backup/DCIM")}, {}, false},                      // not at the top level
      {{}, {QStringLiteral("DCIM"), QStringLiteral("PRIVATE")}, false},  // files, not folders
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folders.join(QLatin1Char(',')).toStdString() + " files " +
                 c.files.join(QLatin1Char(',')).toStdString());
    m_roots->roots = {};
    m_reports.clear();
    auto watcher = makeWatcher();
    startRecording(*watcher, m_reports);

    const QString root = volume(QStringLiteral("volume%1").arg(index++), c.folders);
    for (const QString& file : c.files) {
      test::writeFile(root + QLatin1Char('/') + file, "not a folder");
    }
    m_roots->roots = {root};
    runTask(watcher->poll());
    runTask(watcher->poll());
    EXPECT_EQ(m_reports,
              c.reported ? std::vector<DetectedCard>{cardAt(root)} : std::vector<DetectedCard>{});
  }
}

TEST_F(SdCardWatcherTest, ARootWithoutCameraFoldersIsNotTestedAgainUntilItComesBack) {
  auto watcher = makeWatcher();
  startRecording(*watcher, m_reports);
  const QString stick = volume(QStringLiteral("stick"));
  m_roots->roots = {stick};
  runTask(watcher->poll());

  // It gains a camera folder while it stays listed: it is known, so not looked at again.
  QDir().mkpath(stick + QStringLiteral("/DCIM"));
  runTask(watcher->poll());
  EXPECT_TRUE(m_reports.empty());

  m_roots->roots = {};
  runTask(watcher->poll());
  m_roots->roots = {stick};
  runTask(watcher->poll());
  EXPECT_EQ(m_reports, std::vector<DetectedCard>{cardAt(stick)});
}

TEST_F(SdCardWatcherTest, CardsAppearingBetweenPollsAreReportedInListingOrderInOnePoll) {
  const QString system = volume(QStringLiteral("system"), {QStringLiteral("DCIM")});
  m_roots->roots = {system};
  auto watcher = makeWatcher();
  startRecording(*watcher, m_reports);

  const QString e = volume(QStringLiteral("e"), {QStringLiteral("PRIVATE")});
  const QString f = volume(QStringLiteral("f"), {QStringLiteral("DCIM")});
  const QString g = volume(QStringLiteral("g"));
  const QString h = volume(QStringLiteral("h"), {QStringLiteral("AVCHD")});
  m_roots->roots = {e, f, g, system, h};
  runTask(watcher->poll());
  EXPECT_EQ(m_reports, (std::vector<DetectedCard>{cardAt(e), cardAt(f), cardAt(h)}));
}

TEST_F(SdCardWatcherTest, StartingTwiceKeepsTheFirstHandlerAndOneTimer) {
  auto watcher = makeWatcher();
  std::vector<DetectedCard> second;
  startRecording(*watcher, m_reports);
  watcher->start([&second](const DetectedCard& card) { second.push_back(card); });

  EXPECT_EQ(m_roots->listings, 1);  // primed once
  const QList<QTimer*> timers = watcher->findChildren<QTimer*>();
  ASSERT_EQ(timers.size(), 1);
  EXPECT_TRUE(timers.first()->isActive());
  EXPECT_EQ(timers.first()->intervalAsDuration(), std::chrono::hours(1));

  const QString card = volume(QStringLiteral("card"), {QStringLiteral("DCIM")});
  m_roots->roots = {card};
  runTask(watcher->poll());
  EXPECT_EQ(m_reports, std::vector<DetectedCard>{cardAt(card)});
  EXPECT_TRUE(second.empty());
}

TEST_F(SdCardWatcherTest, StopThenStartTakesThePresentRootsAsKnownAgain) {
  auto watcher = makeWatcher();
  startRecording(*watcher, m_reports);
  watcher->stop();
  EXPECT_FALSE(watcher->isActive());
  EXPECT_FALSE(watcher->findChild<QTimer*>()->isActive());

  // Inserted while the watcher was stopped: present at the new start, so not reported.
  const QString card = volume(QStringLiteral("card"), {QStringLiteral("DCIM")});
  m_roots->roots = {card};
  std::vector<DetectedCard> afterRestart;
  startRecording(*watcher, afterRestart);
  EXPECT_TRUE(watcher->findChild<QTimer*>()->isActive());
  runTask(watcher->poll());
  EXPECT_TRUE(afterRestart.empty());

  const QString next = volume(QStringLiteral("next"), {QStringLiteral("DCIM")});
  m_roots->roots = {card, next};
  runTask(watcher->poll());
  EXPECT_EQ(afterRestart, std::vector<DetectedCard>{cardAt(next)});
  EXPECT_TRUE(m_reports.empty());
}

TEST_F(SdCardWatcherTest, OverlappingPollsReportACardOnce) {
  auto watcher = makeWatcher();
  startRecording(*watcher, m_reports);
  const QString card = volume(QStringLiteral("card"), {QStringLiteral("DCIM")});
  m_roots->roots = {card};

  // The first poll marks the card known and waits for its camera test on the I/O pool; the second
  // runs meanwhile and must leave the card to it.
  HeldIoPool held;
  QCoro::Task<void> first = watcher->poll();
  QCoro::Task<void> second = watcher->poll();
  held.release();
  runTask(std::move(first));
  runTask(std::move(second));
  runTask(watcher->poll());
  EXPECT_EQ(m_reports, std::vector<DetectedCard>{cardAt(card)});
}

TEST_F(SdCardWatcherTest, AListingOvertakenByANewerPollChangesNothing) {
  // A slow listing taken before the card arrived must not make the watcher forget it (and report
  // it a second time at the next poll).
  {
    SCOPED_TRACE("stale listing without the card");
    m_reports.clear();
    auto watcher = makeWatcher();
    startRecording(*watcher, m_reports);
    QPromise<void> gate;
    gate.start();
    m_roots->roots = {};
    m_roots->holdNextBehind = &gate;
    QCoro::Task<void> slow = watcher->poll();

    const QString card = volume(QStringLiteral("inserted"), {QStringLiteral("DCIM")});
    m_roots->roots = {card};
    runTask(watcher->poll());
    gate.finish();
    runTask(std::move(slow));
    runTask(watcher->poll());
    EXPECT_EQ(m_reports, std::vector<DetectedCard>{cardAt(card)});
  }
  // A slow listing taken while a card was briefly there must not mark it known after it has gone,
  // which would hide it when it is inserted again.
  {
    SCOPED_TRACE("stale listing with a card since removed");
    m_reports.clear();
    m_roots->roots = {};
    auto watcher = makeWatcher();
    startRecording(*watcher, m_reports);
    const QString card = volume(QStringLiteral("brief"), {QStringLiteral("DCIM")});
    QPromise<void> gate;
    gate.start();
    m_roots->roots = {card};
    m_roots->holdNextBehind = &gate;
    QCoro::Task<void> slow = watcher->poll();

    m_roots->roots = {};
    ASSERT_TRUE(QDir(card).removeRecursively());
    runTask(watcher->poll());
    gate.finish();
    runTask(std::move(slow));
    EXPECT_TRUE(m_reports.empty());

    volume(QStringLiteral("brief"), {QStringLiteral("DCIM")});
    m_roots->roots = {card};
    runTask(watcher->poll());
    EXPECT_EQ(m_reports, std::vector<DetectedCard>{cardAt(card)});
  }
}

TEST_F(SdCardWatcherTest, APollOvertakenMidwayLeavesTheRestToTheNewerOne) {
  auto watcher = makeWatcher();
  startRecording(*watcher, m_reports);
  const QString first = volume(QStringLiteral("first"), {QStringLiteral("DCIM")});
  const QString second = volume(QStringLiteral("second"), {QStringLiteral("DCIM")});
  m_roots->roots = {first, second};
  HeldIoPool held;
  QCoro::Task<void> slow = watcher->poll();  // waits in the camera test of the first card

  // The second card goes before the slow poll reaches it; a newer poll lists what is there now.
  m_roots->roots = {first};
  ASSERT_TRUE(QDir(second).removeRecursively());
  QCoro::Task<void> newer = watcher->poll();
  held.release();
  runTask(std::move(slow));
  runTask(std::move(newer));

  // Inserted again, it is new: the slow poll did not mark it known while it was away.
  volume(QStringLiteral("second"), {QStringLiteral("DCIM")});
  m_roots->roots = {first, second};
  runTask(watcher->poll());
  EXPECT_EQ(m_reports, (std::vector<DetectedCard>{cardAt(first), cardAt(second)}));
}

TEST_F(SdCardWatcherTest, AFailingListingEndsThatPollSilently) {
  const QString present = volume(QStringLiteral("present"), {QStringLiteral("DCIM")});
  m_roots->roots = {present};
  auto watcher = makeWatcher();
  startRecording(*watcher, m_reports);

  const QString card = volume(QStringLiteral("card"), {QStringLiteral("DCIM")});
  m_roots->roots = {present, card};
  m_roots->failing = true;
  EXPECT_NO_THROW(runTask(watcher->poll()));
  EXPECT_TRUE(m_reports.empty());

  // The failure changed nothing: the next poll goes on from what was known before it.
  m_roots->failing = false;
  runTask(watcher->poll());
  EXPECT_EQ(m_reports, std::vector<DetectedCard>{cardAt(card)});
}

TEST_F(SdCardWatcherTest, AFailingPrimingIsIgnored) {
  m_roots->failing = true;
  auto watcher = makeWatcher();
  startRecording(*watcher, m_reports);
  EXPECT_TRUE(watcher->isActive());

  // Nothing became known, so whatever is listed next counts as new.
  m_roots->failing = false;
  const QString card = volume(QStringLiteral("card"), {QStringLiteral("MP_ROOT")});
  m_roots->roots = {card};
  runTask(watcher->poll());
  EXPECT_EQ(m_reports, std::vector<DetectedCard>{cardAt(card)});
}

TEST_F(SdCardWatcherTest, APollStillRunningWhenTheWatcherStopsOrGoesReportsNothing) {
  const QString card = volume(QStringLiteral("card"), {QStringLiteral("DCIM")});
  {
    SCOPED_TRACE("stopped");
    m_roots->roots = {};
    auto watcher = makeWatcher();
    startRecording(*watcher, m_reports);
    m_roots->roots = {card};
    HeldIoPool held;
    QCoro::Task<void> running = watcher->poll();  // waits for the camera test on the pool
    watcher->stop();
    held.release();
    runTask(std::move(running));
    EXPECT_TRUE(m_reports.empty());
  }
  {
    SCOPED_TRACE("destroyed");
    m_roots->roots = {};
    auto watcher = makeWatcher();
    startRecording(*watcher, m_reports);
    m_roots->roots = {card};
    HeldIoPool held;
    QCoro::Task<void> running = watcher->poll();
    watcher.reset();
    held.release();
    runTask(std::move(running));
    EXPECT_TRUE(m_reports.empty());
  }
}

TEST_F(SdCardWatcherTest, TheTimerPollsEveryInterval) {
  auto watcher = makeWatcher(std::chrono::milliseconds(20));
  startRecording(*watcher, m_reports);
  const QString card = volume(QStringLiteral("card"), {QStringLiteral("DCIM")});
  m_roots->roots = {card};
  EXPECT_TRUE(QTest::qWaitFor([this] { return !m_reports.empty(); }, 20000));

  // Later ticks leave the known card alone.
  const int listings = m_roots->listings;
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_roots->listings >= listings + 5; }, 20000));
  EXPECT_EQ(m_reports, std::vector<DetectedCard>{cardAt(card)});

  watcher->stop();
  const int stoppedAt = m_roots->listings;
  QTest::qWait(100);
  EXPECT_EQ(m_roots->listings, stoppedAt);
}

// A lister whose listings do not come back while the test runs, like one stuck on a hung network
// mount: each holds a thread of the I/O pool until released.
struct HangingRoots {
  int started = 0;
  int ended = 0;
  std::counting_semaphore<> release{0};
};

class HangingMediaRootLister final : public MediaRootLister {
public:
  explicit HangingMediaRootLister(std::shared_ptr<HangingRoots> state)
      : m_state(std::move(state)) {}

  QCoro::Task<QStringList> listMediaRoots() override {
    const std::shared_ptr<HangingRoots> state = m_state;
    ++state->started;
    auto work = [state] {
      state->release.acquire();
      return QStringList();
    };
    QStringList roots = co_await onIoPool(work);
    ++state->ended;
    co_return roots;
  }

private:
  std::shared_ptr<HangingRoots> m_state;
};

TEST_F(SdCardWatcherTest, NoTickListsWhileAListingHangsSoATransferStillCompletes) {
  const auto hanging = std::make_shared<HangingRoots>();
  auto watcher = std::make_unique<SdCardWatcher>(std::make_unique<HangingMediaRootLister>(hanging),
                                                 std::chrono::milliseconds(10));
  watcher->start([](const DetectedCard&) {});

  const QString src = m_dir.filePath(QStringLiteral("src"));
  const QString dst = m_dir.filePath(QStringLiteral("dst"));
  for (int i = 0; i < 8; ++i) {
    test::writeFile(src + QStringLiteral("/IMG_%1.JPG").arg(i), QByteArray(256 * 1024, char(i)));
  }
  QElapsedTimer elapsed;
  elapsed.start();
  TransferEngine engine(TransferEngine::Options{});
  engine.addJob(JobRequest{.source = src, .destination = dst, .verifyCopies = true}, true);
  const auto job = engine.jobs().first();
  // Many ticks pass while the transfer copies and verifies on the same pool.
  EXPECT_TRUE(QTest::qWaitFor([&] { return isFinished(job->status); }, 20000));
  QTest::qWait(int(std::max<qint64>(0, 200 - elapsed.elapsed())));
  EXPECT_EQ(job->status, TransferStatus::completed)
      << job->errorMessage.value_or(QString()).toStdString();
  EXPECT_EQ(job->copiedFiles, 8);
  EXPECT_EQ(hanging->started, 1);  // the priming's listing, still out

  watcher.reset();
  hanging->release.release(hanging->started);
  EXPECT_TRUE(QTest::qWaitFor([&] { return hanging->ended == hanging->started; }, 20000));
  test::runTask(engine.close());
}

}  // namespace
}  // namespace corvanta
