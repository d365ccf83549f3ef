/*
 * Checks how durations, progress lines and file names are turned into terminal text. The tests
 * call the formatting functions directly and share no state, so their order does not matter.
 * Tables pair an input with its exact output, and a failure prints the input to identify the row.
 */
#include "cli/terminal_format.h"

#include "support/printers.h"

#include <gtest/gtest.h>

namespace corvanta::cli {
namespace {

TEST(TerminalFormat, TimeLeftInWholeUnits) {
  // 185 is 3 * 60 + 5, with the smaller unit padded to two digits. From 3600 on seconds are
  // dropped, hours never become days, and a negative time shows as zero.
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
  // Width 3 would end between the two units, so the result is one shorter than allowed.
  EXPECT_EQ(fitToWidth(camera, 3), "ab");
  EXPECT_EQ(fitToWidth(camera, 4), camera.left(4));
}

TEST(TerminalFormat, NamesCannotSteerTheTerminalNorSplitALine) {
  // Names as the program carries them: a byte that is not UTF-8 as its stand-in U+DC80..U+DCFF.
  const std::pair<QString, QByteArray> cases[] = {
      {"/media/card/DCIM/IMG_0001.JPG", "/media/card/DCIM/IMG_0001.JPG"},
      {QString::fromUtf8("Urlaub/Ölberg/Ünïcødé 📷.JPG"), "Urlaub/Ölberg/Ünïcødé 📷.JPG"},
      {"\x1b]0;pwned\x07title", "\\x1b]0;pwned\\x07title"},
      {"red\x1b[31m", "red\\x1b[31m"},
      {"forged\nCompleted: /x\r", "forged\\x0aCompleted: /x\\x0d"},
      {"a\tb", "a\\x09b"},
      {QString(QChar(u'\0')) + "nul", "\\x00nul"},
      {"del\x7f", "del\\x7f"},
      {QString(QChar(0x9B)) + "31m" + QChar(0x85) + QChar(0x80),
       "\\xc2\\x9b31m\\xc2\\x85\\xc2\\x80"},
      {QString(QChar(0xA0)) + QChar(0xFF), "\xc2\xa0\xc3\xbf"},  // no longer controls
      {"bad" + QString(QChar(0xDC80)) + QChar(0xDCFF) + ".JPG", "bad\\x80\\xff.JPG"},
      {"lone" + QString(QChar(0xDC10)) + QChar(0xD800), "lone\\udc10\\ud800"},
#ifndef Q_OS_WIN
      {"back\\slash\\x1b", "back\\\\slash\\\\x1b"},
#endif
      {"", ""},
  };
  for (const auto& [name, printed] : cases) {
    // Doubling a backslash keeps a name that really contains \x1b as text distinct from an escaped
    // control character.
    EXPECT_EQ(printableText(name), printed) << name.toStdString();
    EXPECT_EQ(printablePath(name), printed) << name.toStdString();
  }
}

}  // namespace
}  // namespace corvanta::cli
