#include "services/presets/destination_template.h"

#include "platform/volumes/volume_identity.h"

#include "support/fake_clock.h"
#include "support/preset_printer.h"
#include "support/printers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using destination_template::buildDestinationForPreset;
using destination_template::renderTemplate;
using test::TickingClock;
using S = PathStyle;

const QDateTime fifthOfMarch(QDate(2025, 3, 5), QTime(9, 30));

TransferPreset presetWith(const QString& base, const QString& templateText) {
  TransferPreset::Fields fields;
  fields.id = QStringLiteral("1");
  fields.baseDestinationPath = base;
  fields.destinationSubfolderTemplate = templateText;
  return TransferPreset(fields);
}

class DestinationTemplate : public ::testing::Test {
protected:
  void SetUp() override { clock.setLocal(fifthOfMarch); }
  test::FakeClock clock;
};

TEST_F(DestinationTemplate, BuildsTheDestinationFromBaseAndTemplate) {
  struct Case {
    S style;
    const char16_t* base;
    const char16_t* templateText;
    const char16_t* source;
    std::optional<QString> expected;
  };
  const auto path = [](const char16_t* text) { return std::optional(QString::fromUtf16(text)); };
  const Case cases[] = {
      {S::windows, u"D:\\Media", u"Photos\\{YYYY}\\{MM}\\{DD}\\{SOURCE_NAME}", u"E:\\DCIM",
       path(u"D:\\Media\\Photos\\2025\\03\\05\\DCIM")},
      {S::posix, u"/home/ann/Media", u"Photos/{YYYY}/{MM}/{DD}/{SOURCE_NAME}",
       u"/media/ann/CARD/DCIM", path(u"/home/ann/Media/Photos/2025/03/05/DCIM")},
      // Forward slashes in a Windows template or base give the same destination.
      {S::windows, u"D:/Media", u"Photos/{YYYY}/{MM}/{DD}/{SOURCE_NAME}", u"E:/DCIM/",
       path(u"D:\\Media\\Photos\\2025\\03\\05\\DCIM")},
      {S::windows, u"D:\\Media\\", u"{DATE}", u"E:\\DCIM", path(u"D:\\Media\\2025-03-05")},
      {S::posix, u"/media/", u"{DATE}", u"/card", path(u"/media/2025-03-05")},
      // Surrounding white space of the base, the template and the rendering is removed.
      {S::windows, u"  D:\\Media \t", u"  {SOURCE_NAME}  ", u"E:\\DCIM", path(u"D:\\Media\\DCIM")},
      {S::windows, u"D:\\Media", u"", u"E:\\DCIM", path(u"D:\\Media")},
      {S::windows, u"D:\\Media\\", u"   ", u"E:\\DCIM", path(u"D:\\Media\\")},
      {S::posix, u"/media", u" \n", u"/card", path(u"/media")},
      {S::windows, u"", u"Photos\\{YYYY}", u"E:\\DCIM", std::nullopt},
      {S::windows, u" \t ", u"Photos\\{YYYY}", u"E:\\DCIM", std::nullopt},
      {S::posix, u"  ", u"", u"/card", std::nullopt},
      // On POSIX a backslash is part of a name, not a separator.
      {S::posix, u"/media", u"a\\{YYYY}/{SOURCE_NAME}", u"/card\\x",
       path(u"/media/a\\2025/card\\x")},
      // Doubled separators and a leading separator of the subfolder are kept.
      {S::windows, u"D:\\Media", u"\\{YYYY}\\\\x", u"E:\\DCIM", path(u"D:\\Media\\\\2025\\\\x")},
  };
  for (const Case& c : cases) {
    const TransferPreset preset =
        presetWith(QString::fromUtf16(c.base), QString::fromUtf16(c.templateText));
    SCOPED_TRACE(preset.toJson().dump());
    EXPECT_EQ(buildDestinationForPreset(preset, QString::fromUtf16(c.source), clock, c.style),
              c.expected);
  }
}

TEST_F(DestinationTemplate, ReplacesTokensExactlyAndNothingElse) {
  struct Case {
    const char16_t* templateText;
    const char16_t* source;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"{DATE}", u"E:\\DCIM", u"2025-03-05"},
      {u"{YYYY}{MM}{DD}", u"E:\\DCIM", u"20250305"},
      {u"{YYYY}-{YYYY}/{SOURCE_NAME}_{SOURCE_NAME}", u"E:\\DCIM", u"2025-2025/DCIM_DCIM"},
      {u"{yyyy}\\{mm}\\{dd}\\{date}\\{source_name}", u"E:\\DCIM",
       u"{yyyy}\\{mm}\\{dd}\\{date}\\{source_name}"},
      {u"{YEAR} {Date} {SOURCE} { YYYY } {YYYY", u"E:\\DCIM",
       u"{YEAR} {Date} {SOURCE} { YYYY } {YYYY"},
      {u"  Photos/{DD}\\x  ", u"E:\\DCIM", u"  Photos/05\\x  "},
      {u"{{YYYY}}", u"E:\\DCIM", u"{2025}"},
      // The source name goes in last: tokens in a folder's name stay as they are.
      {u"{SOURCE_NAME}", u"E:\\{YYYY}-{DATE}", u"{YYYY}-{DATE}"},
      {u"", u"E:\\DCIM", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.templateText).toStdString());
    EXPECT_EQ(renderTemplate(QString::fromUtf16(c.templateText), QString::fromUtf16(c.source),
                             clock, S::windows),
              QString::fromUtf16(c.expected));
  }
}

TEST_F(DestinationTemplate, PadsMonthAndDayButNotTheYear) {
  clock.setLocal(QDateTime(QDate(987, 11, 28), QTime(12, 0)));
  EXPECT_EQ(renderTemplate(QStringLiteral("{DATE} {YYYY}/{MM}/{DD}"), QString(), clock),
            QStringLiteral("987-11-28 987/11/28"));
  clock.setLocal(QDateTime(QDate(2025, 1, 9), QTime(0, 0)));
  EXPECT_EQ(renderTemplate(QStringLiteral("{DATE}"), QString(), clock),
            QStringLiteral("2025-01-09"));
}

TEST(DestinationTemplateClock, OneRenderingReadsTheClockOnce) {
  TickingClock ticking(QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59)));
  EXPECT_EQ(renderTemplate(QStringLiteral("{YYYY}{MM}{DD} {DATE} {DD}"), QString(), ticking),
            QStringLiteral("20250305 2025-03-05 05"));
  EXPECT_EQ(ticking.readings, 1);
  // Two destinations computed on either side of midnight differ in their date parts.
  const TransferPreset preset = presetWith(QStringLiteral("/media"), QStringLiteral("{DATE}"));
  EXPECT_EQ(buildDestinationForPreset(preset, QStringLiteral("/card"), ticking, S::posix),
            QStringLiteral("/media/2025-03-06"));
  EXPECT_EQ(ticking.readings, 2);
}

TEST(DestinationTemplateBasename, GivesTheLastNonEmptySegment) {
  struct Case {
    S style;
    const char16_t* path;
    const char16_t* expected;
  };
  const Case cases[] = {
      {S::windows, u"E:\\DCIM", u"DCIM"},
      {S::windows, u"E:\\DCIM\\", u"DCIM"},
      {S::windows, u"E:/DCIM/", u"DCIM"},
      {S::windows, u"E:/cards\\\\DCIM\\\\", u"DCIM"},
      {S::windows, u"E:\\", u"E:"},
      {S::windows, u"DCIM", u"DCIM"},
      {S::windows, u"", u""},
      {S::windows, u"\\/\\", u"\\/\\"},  // no segment: given back as it was passed in
      {S::windows, u" a b \\", u" a b "},
      {S::posix, u"/media/card/DCIM", u"DCIM"},
      {S::posix, u"/media/card/DCIM//", u"DCIM"},
      {S::posix, u"/media/card\\DCIM\\", u"card\\DCIM\\"},
      {S::posix, u"//", u"//"},
      {S::posix, u"/", u"/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.path).toStdString());
    EXPECT_EQ(destination_template::basename(QString::fromUtf16(c.path), c.style),
              QString::fromUtf16(c.expected));
  }
}

TEST(DestinationTemplateJoin, IsTheApplicationsOnePathJoin) {
  // The same function as the engine's, not a copy with its own rules.
  QString (*here)(const QString&, const QString&, PathStyle) = &destination_template::joinPath;
  QString (*shared)(const QString&, const QString&, PathStyle) = &corvanta::joinPath;
  EXPECT_EQ(here, shared);
  EXPECT_EQ(
      destination_template::joinPath(QStringLiteral("D:/a"), QStringLiteral("/b/c"), S::windows),
      QStringLiteral("D:\\a\\\\b\\c"));
}

}  // namespace
}  // namespace corvanta

namespace corvanta {
namespace {

// "{CARD_NAME}" is the label of the source's volume as one folder name; without a usable one the
// source's own name stands in.
TEST(DestinationTemplateCardName, IsTheVolumeNameAsOneFolder) {
  using destination_template::cardFolderName;
  const std::pair<const char*, const char*> cases[] = {
      {"EOS_DIGITAL", "EOS_DIGITAL"},
      {"  NIKON D850 ", "NIKON D850"},
      {"a/../b", "a_.._b"},
      {"..\\up", ".._up"},
      {"..", "DCIM"},
      {".", "DCIM"},
      {"", "DCIM"},
  };
  for (const auto& [volume, expected] : cases) {
    EXPECT_EQ(cardFolderName(QString::fromUtf8(volume), "DCIM"), QString::fromUtf8(expected))
        << volume;
  }
}

TEST(DestinationTemplateCardName, GoesInWithTheSourceNameInOnePass) {
  // The folder holding the test's temporary files is on some volume; whatever its name, it is the
  // token's value, and token texts in it stay as they are.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString source = dir.filePath("{CARD_NAME}");
  ASSERT_TRUE(QDir().mkpath(source));
  const QString card = destination_template::cardFolderName(volumes::volumeName(source),
                                                            QStringLiteral("{CARD_NAME}"));
  test::FakeClock clock;
  clock.setLocal(fifthOfMarch);
  EXPECT_EQ(
      renderTemplate(QStringLiteral("{CARD_NAME}/{YYYY}/{SOURCE_NAME}"), source, clock, S::posix),
      card + QStringLiteral("/2025/{CARD_NAME}"));
}

}  // namespace
}  // namespace corvanta
