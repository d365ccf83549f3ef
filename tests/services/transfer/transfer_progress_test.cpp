#include "services/transfer/transfer_progress.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(TransferProgress, SpeedConvergesOnASteadyStreamAndTheRemainingTimeFollows) {
  test::FakeClock clock;
  TransferProgress progress(clock);
  TransferJob job;
  job.totalBytes = 1'000'000'000;
  progress.start(0);
  // Unforced ticks wait 250 ms.
  clock.monotonicMs = 100;
  job.copiedBytes = 1'000'000;
  EXPECT_FALSE(progress.tick(job, false));
  EXPECT_EQ(job.speedBytesPerSec, 0.0);
  // 10 MB/s, measured every 500 ms: the first measurement is taken as it is.
  double previous = 0;
  for (int i = 1; i <= 20; ++i) {
    clock.monotonicMs = i * 500;
    job.copiedBytes = i * 5'000'000;
    ASSERT_TRUE(progress.tick(job, false));
    if (i > 1) {
      EXPECT_NEAR(job.speedBytesPerSec, 0.75 * previous + 0.25 * 10'000'000, 1e-3);
    }
    previous = job.speedBytesPerSec;
  }
  EXPECT_NEAR(job.speedBytesPerSec, 10'000'000, 1);
  EXPECT_EQ(job.etaSeconds, 90);  // 900 MB left at 10 MB/s
  EXPECT_DOUBLE_EQ(job.progress, 0.1);

  // A pause: the next measurement spans it, so the speed dips and then recovers.
  clock.monotonicMs += 10'000;
  job.copiedBytes += 5'000'000;
  ASSERT_TRUE(progress.tick(job, false));
  const double dipped = job.speedBytesPerSec;
  EXPECT_LT(dipped, 8'000'000);
  for (int i = 0; i < 10; ++i) {
    clock.monotonicMs += 500;
    job.copiedBytes += 5'000'000;
    progress.tick(job, false);
  }
  EXPECT_GT(job.speedBytesPerSec, 9'000'000);
}

TEST(TransferProgress, ForcedTicksAndTheirEdges) {
  test::FakeClock clock;
  TransferProgress progress(clock);
  TransferJob job;
  progress.start(0);
  // No time has passed: a forced tick publishes progress but measures nothing.
  EXPECT_TRUE(progress.tick(job, true));
  EXPECT_EQ(job.speedBytesPerSec, 0.0);
  EXPECT_EQ(job.progress, 0.0);  // no total yet
  EXPECT_FALSE(job.etaSeconds.has_value());
  // A speed of at most 1 byte per second leaves the remaining time unknown.
  job.totalBytes = 100;
  clock.monotonicMs = 10'000;
  job.copiedBytes = 5;
  EXPECT_TRUE(progress.tick(job, true));
  EXPECT_DOUBLE_EQ(job.speedBytesPerSec, 0.5);
  EXPECT_FALSE(job.etaSeconds.has_value());
  // Bytes going backwards measure nothing; more bytes than the total never give a negative time.
  clock.monotonicMs = 11'000;
  job.copiedBytes = 2;
  EXPECT_TRUE(progress.tick(job, true));
  EXPECT_DOUBLE_EQ(job.speedBytesPerSec, 0.5);
  clock.monotonicMs = 12'000;
  job.copiedBytes = 200;
  EXPECT_TRUE(progress.tick(job, true));
  EXPECT_EQ(job.etaSeconds, 0);
  EXPECT_DOUBLE_EQ(job.progress, 2.0);  // not clamped
}

TEST(TransferProgress, NoTimeLeftUntilASecondOrOnePercentIsBehind) {
  struct Case {
    qint64 atMs;
    qint64 copied;  // of 10 GB, 1 GB credited before the start
    bool timeLeftShown;
  };
  const Case cases[] = {
      {300, 1'000'000'000 + 5'000'000, false},   // 0.05 % in 0.3 s: a wild guess
      {300, 1'000'000'000 + 100'000'000, true},  // 1 % behind
      {1000, 1'000'000'000 + 5'000'000, true},   // a second behind
  };
  for (const Case& c : cases) {
    test::FakeClock clock;
    TransferProgress progress(clock);
    TransferJob job;
    job.totalBytes = 10'000'000'000;
    job.copiedBytes = 1'000'000'000;
    progress.start(job.copiedBytes);
    clock.monotonicMs = c.atMs;
    job.copiedBytes = c.copied;
    ASSERT_TRUE(progress.tick(job, false));
    EXPECT_GT(job.speedBytesPerSec, 0.0);
    EXPECT_EQ(job.etaSeconds.has_value(), c.timeLeftShown) << c.atMs << " ms, " << c.copied;
  }
}

}  // namespace
}  // namespace corvanta
