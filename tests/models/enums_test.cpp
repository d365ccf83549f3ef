/*
 * Pins the number, the stored name and the label of each value of four enumerations, then how
 * stored names are read back, how statuses divide into active and finished, and what a new
 * TransferJob holds. One shared lambda compares each enumeration's array of values with a table of
 * rows and sends the stored name back through the reader. The expected texts are written out here,
 * so renaming or reordering a value fails the test.
 */
#include "models/date_source.h"
#include "models/duplicate_action.h"
#include "models/sort_mode.h"
#include "models/transfer_job.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(Enumerations, PositionsStoredNamesAndLabels) {
  struct Row {
    int position;
    QString stored;
    QString label;
  };
  auto check = [](const auto& values, auto fromName, const std::vector<Row>& rows) {
    ASSERT_EQ(std::size(values), rows.size());
    // The fallback handed to fromName is the next value, wrapping round: with 3 rows, i = 2 gets
    // values[0]. It differs from the value looked for, so a name that is not recognised cannot
    // pass by luck.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto value = values[i];
      EXPECT_EQ(static_cast<int>(value), rows[i].position);
      EXPECT_EQ(storedName(value), rows[i].stored);
      EXPECT_EQ(label(value), rows[i].label);
      // Round trip through the stored name, whatever the fallback.
      EXPECT_EQ(fromName(storedName(value), values[(i + 1) % rows.size()]), value);
    }
  };
  check(allDuplicateActions, duplicateActionFromStoredName,
        {{0, "skip", "Skip"}, {1, "overwrite", "Overwrite"}, {2, "rename", "Rename"}});
  check(allSortModes, sortModeFromStoredName,
        {{0, "none", "None"},
         {1, "byDate", "Date"},
         {2, "byFolder", "File type"},
         {3, "mirror", "Mirror folders"}});
  check(allDateSources, dateSourceFromStoredName,
        {{0, "fileTime", "File time"}, {1, "captureTime", "Capture time"}});
  check(allTransferStatuses, transferStatusFromStoredName,
        {{0, "queued", "Queued"},
         {1, "running", "Running"},
         {2, "paused", "Paused"},
         {3, "completed", "Completed"},
         {4, "failed", "Failed"},
         {5, "cancelled", "Cancelled"}});
}

TEST(Enumerations, UnknownOrMissingNamesReadAsTheStatedDefault) {
  // Stored names match exactly: "Skip" is a label, "bydate" has lost its capital and " rename" has
  // a space too many.
  for (const QString& name : {QString(), QStringLiteral("Skip"), QStringLiteral("bydate"),
                              QStringLiteral(" rename"), QStringLiteral("unknown")}) {
    EXPECT_EQ(duplicateActionFromStoredName(name, DuplicateAction::rename),
              DuplicateAction::rename);
    EXPECT_EQ(sortModeFromStoredName(name, SortMode::none), SortMode::none);
    // A second fallback shows that the caller's argument decides, not a fixed default.
    EXPECT_EQ(sortModeFromStoredName(name, SortMode::mirror), SortMode::mirror);
    EXPECT_EQ(dateSourceFromStoredName(name, DateSource::fileTime), DateSource::fileTime);
    EXPECT_EQ(transferStatusFromStoredName(name, TransferStatus::queued), TransferStatus::queued);
  }
}

TEST(Enumerations, ActiveAndFinishedStatuses) {
  for (TransferStatus status : allTransferStatuses) {
    // Positions 0 to 2 are queued, running and paused, so a paused job still counts as active.
    const bool active = static_cast<int>(status) < 3;
    EXPECT_EQ(isActive(status), active) << storedName(status).toStdString();
    EXPECT_EQ(isFinished(status), !active) << storedName(status).toStdString();
  }
}

TEST(TransferJob, CreationValues) {
  const TransferJob job;
  EXPECT_EQ(job.phase, QStringLiteral("Queued"));
  EXPECT_EQ(job.status, TransferStatus::queued);
  for (qint64 counter :
       {job.totalFiles, job.copiedFiles, job.verifiedFiles, job.totalBytes, job.copiedBytes}) {
    EXPECT_EQ(counter, 0);
  }
  EXPECT_EQ(job.progress, 0.0);
  EXPECT_EQ(job.speedBytesPerSec, 0.0);
  EXPECT_FALSE(job.etaSeconds.has_value());
  EXPECT_FALSE(job.errorMessage.has_value());
  EXPECT_FALSE(job.request.verifyCopies);
  EXPECT_TRUE(job.id.isEmpty());
}

}  // namespace
}  // namespace corvanta
