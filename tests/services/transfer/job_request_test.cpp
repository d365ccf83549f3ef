// A preset's request: its options, and both destinations made from it for one source and date.

#include "services/transfer/job_request.h"

#include "support/fake_clock.h"
#include "support/printers.h"
#include "support/request_printer.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Each test builds a preset in memory, passes it to job_request::fromPreset and compares the
// returned request with expected values; no job is run. The tests that expect a date in a path
// pass their own clock, so the result doesn't depend on the day they run. The others leave the
// clock out and expect no dated path. The last test goes one step further and feeds the request to
// job_request::requiredCopies.
const QDateTime fifthOfMarch(QDate(2025, 3, 5), QTime(9, 30));

// Sets only the id and the three path fields; everything else keeps the defaults of Fields. A test
// that needs more takes the fields back out with fields(), changes them and builds a new preset.
TransferPreset presetWith(const QString& base, const QString& backup, const QString& templateText) {
  TransferPreset::Fields fields;
  fields.id = QStringLiteral("1");
  fields.baseDestinationPath = base;
  fields.backupDestinationPath = backup;
  fields.destinationSubfolderTemplate = templateText;
  return TransferPreset(fields);
}

TEST(JobRequestFromPreset, MakesBothDestinationsAndABackupThePresetLacksStaysAbsent) {
  test::FakeClock clock;
  clock.setLocal(fifthOfMarch);
  struct Case {
    const char* name;
    QString base, backup, templateText;
    // With nullopt the destination comes from the base and the template. A value is taken as it
    // stands, with no template below it: "/elsewhere" stays "/elsewhere" while the backup still
    // becomes "/backup/2025-03-05/DCIM".
    std::optional<QString> chosen;  // the destination chosen by hand
    // An empty string means no destination. QString compares null and empty as equal, so these
    // checks accept either.
    QString destination, backupDestination;
  };
  // For the source "/card/DCIM" and the clock's 5 March this gives "2025-03-05/DCIM": the last
  // folder of the source is its name.
  const QString below = QStringLiteral("{DATE}/{SOURCE_NAME}");
  const Case cases[] = {
      {"both under the template", "/photos", "/backup", below, std::nullopt,
       "/photos/2025-03-05/DCIM", "/backup/2025-03-05/DCIM"},
      {"no backup", "/photos", "", below, std::nullopt, "/photos/2025-03-05/DCIM", ""},
      {"a blank backup", "/photos", " \t", below, std::nullopt, "/photos/2025-03-05/DCIM", ""},
      {"no base: the destination is left to the caller", "", "/backup", below, std::nullopt, "",
       "/backup/2025-03-05/DCIM"},
      {"a destination chosen by hand, the backup still the preset's", "/photos", "/backup", below,
       "/elsewhere", "/elsewhere", "/backup/2025-03-05/DCIM"},
      {"chosen by hand under a preset without a backup", "", "", below, "/elsewhere", "/elsewhere",
       ""},
      {"a blank template: the folders themselves", " /photos ", "/backup", "  ", std::nullopt,
       "/photos", "/backup"},
  };
  for (const Case& c : cases) {
    const JobRequest request = job_request::fromPreset(presetWith(c.base, c.backup, c.templateText),
                                                       "/card/DCIM", c.chosen, clock);
    EXPECT_EQ(request.source, "/card/DCIM") << c.name;
    EXPECT_EQ(request.destination, c.destination) << c.name;
    EXPECT_EQ(request.backupDestination, c.backupDestination) << c.name;
  }
}

TEST(JobRequestFromPreset, ACopyAndItsBackupShareOneDateWhenMidnightPasses) {
  // One second before midnight: a second reading for the backup could fall on 6 March and part the
  // two copies into different date folders.
  test::TickingClock ticking(QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59)));
  const JobRequest request = job_request::fromPreset(presetWith("/photos", "/backup", "{DATE}"),
                                                     "/card", std::nullopt, ticking);
  EXPECT_EQ(request.destination, "/photos/2025-03-05");
  EXPECT_EQ(request.backupDestination, "/backup/2025-03-05");
  // Equal dates alone could come from two readings on the same day; the count proves that one
  // reading served both paths.
  EXPECT_EQ(ticking.readings, 1);
}

TEST(JobRequestFromPreset, TakesThePresetsOptionsAndLeavesTheRestAsARequestHasThem) {
  // The blank template keeps the destination at plain "/photos", so the comparison below needs no
  // fixed date.
  TransferPreset::Fields fields = presetWith("/photos", "", "").fields();
  fields.duplicateAction = DuplicateAction::overwrite;
  fields.sortMode = SortMode::byDate;
  fields.dateSource = DateSource::captureTime;
  fields.includeExtensions = {"CR3", ".jpg"};  // cleaned by the engine, not here
  fields.excludeFolders = {"Misc"};
  fields.onlyNewFiles = true;
  fields.ejectWhenDone = true;
  fields.writeManifests = true;
  fields.name = "Wedding 2024";
  fields.autoStart = true;  // the caller's to use
  // Comparing whole requests also covers what is not named here: those members hold the defaults
  // of JobRequest.
  EXPECT_EQ(job_request::fromPreset(TransferPreset(fields), "/card"),
            (JobRequest{.source = "/card",
                        .destination = "/photos",
                        .duplicateAction = DuplicateAction::overwrite,
                        .sortMode = SortMode::byDate,
                        .dateSource = DateSource::captureTime,
                        .includeExtensions = {"CR3", ".jpg"},
                        .excludeFolders = {"Misc"},
                        .onlyNewFiles = true,
                        .ejectWhenDone = true,
                        .writeManifests = true,
                        .presetName = "Wedding 2024"}));
  // The request's own defaults are those of a preset that sets nothing.
  EXPECT_EQ(
      job_request::fromPreset(TransferPreset(), "/card", QString("/photos")),
      (JobRequest{
          .source = "/card", .destination = "/photos", .presetName = TransferPreset().name()}));
}

TEST(JobRequestFromPreset, CarriesTheDrivesSafeToFormatNeedsAndTheJobKnowsThemWithout) {
  const struct {
    const char* name;
    // An explicit number wins over the backup: 1 with a backup needs one drive, not two. Without a
    // number, the main copy and the backup, if there is one, are counted.
    std::optional<int> chosen;
    QString backup;
    int needed;
  } cases[] = {
      {"chosen: one drive, though with a backup", 1, "/backup", 1},
      {"chosen: two drives, without a backup", 2, "", 2},
      {"not chosen, with a backup", std::nullopt, "/backup", 2},
      {"not chosen, without a backup", std::nullopt, "", 1},
  };
  for (const auto& c : cases) {
    TransferPreset::Fields fields;
    fields.baseDestinationPath = "/photos";
    fields.backupDestinationPath = c.backup;
    fields.requiredCopies = c.chosen;
    const JobRequest request = job_request::fromPreset(TransferPreset(fields), "/card");
    // The request carries the choice itself, so an unset one stays nullopt and is not replaced by
    // the number worked out from it.
    EXPECT_EQ(request.requiredCopies, c.chosen) << c.name;
    EXPECT_EQ(job_request::requiredCopies(request), c.needed) << c.name;
    // The preset and the request each work out the number; both must give the same answer for the
    // same settings.
    EXPECT_EQ(job_request::requiredCopies(request), TransferPreset(fields).requiredCopies())
        << c.name;
  }
}

}  // namespace
}  // namespace corvanta
