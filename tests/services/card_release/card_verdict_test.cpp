// The verdict's words, for each outcome and count.

#include "services/card_release/card_verdict.h"

#include <gtest/gtest.h>

namespace corvanta::card_release {
namespace {

// Compares verdictText word for word with one expected sentence per row, with counts of one and of
// several to pin singular and plural. Rows fill CardVerdict by position, so the order of the
// values matters; the two lists at the end give the numbers of files without a verified copy and
// of changed files.
TEST(CardVerdictText, SaysEachOutcomeWithItsCounts) {
  const QStringList two = {"a", "b"};
  struct Case {
    CardVerdict verdict;
    QString text;
  };
  // The drive count in the text follows the fourth value: fewerDrives with 2 then 1 reads "on 1
  // drive only".
  const Case cases[] = {
      {{Verdict::safe, 412, 2, 2, {}, {}},
       "Safe to format: all 412 files are verified on 2 drives"},
      {{Verdict::safe, 1, 1, 1, {}, {}}, "Safe to format: its 1 file is verified on 1 drive"},
      {{Verdict::safe, 0, 1, 0, {}, {}}, "Safe to format: it holds no files to import"},
      {{Verdict::fewerDrives, 412, 2, 1, {}, {}}, "All 412 files are verified, on 1 drive only"},
      {{Verdict::notSafe, 412, 1, 0, two, {}}, "Not safe to format: 2 files have no verified copy"},
      {{Verdict::notSafe, 412, 1, 0, {"a"}, {}}, "Not safe to format: 1 file has no verified copy"},
      {{Verdict::notSafe, 412, 1, 0, {}, two},
       "Not safe to format: 2 files changed since they were imported"},
      {{Verdict::notSafe, 412, 1, 0, two, {"c"}},
       "Not safe to format: 2 files have no verified copy and 1 file changed since it was "
       "imported"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verdictText(c.verdict), c.text);
  }
}

}  // namespace
}  // namespace corvanta::card_release
