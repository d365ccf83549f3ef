/*
 * Pins the exact text of two formatting helpers: a number of seconds as a duration, and a line cut
 * to a width that counts UTF-16 units.
 */
#include "cli/terminal_format.h"

#include "support/printers.h"

#include <gtest/gtest.h>

namespace corvanta::cli {
namespace {

TEST(TerminalFormat, TimeLeftInWholeUnits) {
  // From an hour up the seconds are dropped, and hours don't roll over into days: 90000 is "25 h
  // 00 min". Negative input reads as zero.
  const std::pair<qint64, QString> cases[] = {
      {0, "0 s"},
      {8, "8 s"},
      {14, "14 s"},
      {59, "59 s"},
      {60, "1 min 00 s"},
      {185, "3 min 05 s"},
      {3599, "59 min 59 s"},
      {3600, "1 h 00 min"},
      {3900, "1 h 05 min"},
      {90000, "25 h 00 min"},
      {-3, "0 s"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(formatTimeLeft(seconds), text) << seconds;
  }
}

TEST(TerminalFormat, LinesAreCutToTheWidthWithoutSplittingACharacter) {
  EXPECT_EQ(fitToWidth("Copying 42%", 7), "Copying");
  EXPECT_EQ(fitToWidth("Copying", 20), "Copying");
  EXPECT_EQ(fitToWidth("Copying", 0), "");
  // U+1F4F7 is two UTF-16 units: cut before it rather than through it.
  const QString camera = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F4F7") + "cd";
  EXPECT_EQ(fitToWidth(camera, 3), "ab");
  EXPECT_EQ(fitToWidth(camera, 4), camera.left(4));
}

}  // namespace
}  // namespace corvanta::cli
