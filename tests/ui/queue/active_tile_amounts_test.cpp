// A running tile tells the bytes done, the speed and the time left, from the numbers the job
// carries, in the units the command line uses too.

#include "cli/terminal_format.h"
#include "models/amount_text.h"
#include "services/transfer/transfer_engine.h"
#include "ui/queue/active_tile.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(ActiveTileAmountsTest, ARunningTileShowsBytesSpeedAndTimeLeft) {
  TransferEngine engine(TransferEngine::Options{});
  ActiveTile tile(engine);
  tile.resize(480, 160);
  tile.show();
  QLabel* line = tile.findChild<QLabel*>(QStringLiteral("tileAmounts"));
  ASSERT_NE(line, nullptr);

  const struct {
    TransferStatus status;
    qint64 copied;
    qint64 total;
    double speed;
    std::optional<qint64> eta;
    const char* shown;  // empty: the line is hidden
  } cases[] = {
      {TransferStatus::running, 1'200'000'000, 3'900'000'000, 84'000'000, 31,
       "1.2 GB of 3.9 GB \u00B7 84 MB/s \u00B7 31 s left"},
      // Before the first measurement: the bytes alone.
      {TransferStatus::running, 0, 3'900'000'000, 0, std::nullopt, "0 B of 3.9 GB"},
      {TransferStatus::running, 512'000, 64'000'000'000, 1'500'000, 185,
       "512 kB of 64 GB \u00B7 1.5 MB/s \u00B7 3 min 05 s left"},
      // Paused or waiting: no speed nor time left, which are over or not begun.
      {TransferStatus::paused, 945'000'000, 1'500'000'000, 84'000'000, 7, "945 MB of 1.5 GB"},
      {TransferStatus::queued, 0, 0, 0, std::nullopt, ""},
  };
  TransferJob job;
  job.id = QStringLiteral("1700000000001");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    job.status = c.status;
    job.copiedBytes = c.copied;
    job.totalBytes = c.total;
    job.speedBytesPerSec = c.speed;
    job.etaSeconds = c.eta;
    tile.setJob(job);
    EXPECT_EQ(line->isVisible(), c.shown[0] != '\0');
    if (c.shown[0] != '\0') {
      EXPECT_EQ(line->text(), QString::fromUtf8(c.shown));
    }
  }
}

TEST(AmountText, DecimalUnitsEverywhere) {
  const std::pair<qint64, const char*> sizes[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1 kB"},
      {1536, "1.5 kB"},
      {99'949, "99.9 kB"},
      {99'950, "100 kB"},
      {999'499, "999 kB"},
      {999'500, "1 MB"},
      {64'000'000'000, "64 GB"},
      {-5, "0 B"},
      {4'180'000'000, "4.2 GB"},
  };
  for (const auto& [bytes, text] : sizes) {
    EXPECT_EQ(amount_text::size(bytes), QString::fromUtf8(text)) << bytes;
    // The command line writes the same.
    EXPECT_EQ(cli::formatBytes(bytes), QString::fromUtf8(text)) << bytes;
  }
  EXPECT_EQ(amount_text::speed(84'000'000), QStringLiteral("84 MB/s"));
  EXPECT_EQ(amount_text::speed(0), QString());
  EXPECT_EQ(amount_text::speed(-1), QString());
}

}  // namespace
}  // namespace corvanta
