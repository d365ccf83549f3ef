// The file name template: what it refuses and what it makes of a source file.

#include "services/transfer/file_name_template.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using namespace file_name_template;

// Parses a text the test expects to be valid. A refusal is recorded with its reason as a non-fatal
// failure, since gtest's fatal checks need a void function, and the caller goes on with a default
// Template.
Template parsed(const QString& text) {
  auto result = parse(text);
  if (const auto* reason = std::get_if<QString>(&result)) {
    ADD_FAILURE() << text.toStdString() << " refused: " << reason->toStdString();
    return {};
  }
  return std::get<Template>(result);
}

TEST(FileNameTemplate, RefusesWhatItCannotRenderWithTheReason) {
  struct Case {
    QString text;
    // Only a part of the message, so the rest of its wording may change. Positions count from 1
    // and name the unmatched brace: the first "{" of "a{NAME{SEQ}}" is character 2.
    QString reasonHas;
  };
  const Case cases[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"{YEAR}-{SEQ}", "Unknown token {YEAR}"},
      {"{yyyy}", "Unknown token {yyyy}"},  // tokens are case-sensitive: {mm} is the minute
      {"{SEQ:0}", "1 to 9"},
      {"{SEQ:10}", "1 to 9"},
      {"{SEQ:x}", "1 to 9"},
      {"{SEQ:+3}", "1 to 9"},
      {"{NAME", "without its \"}\" at character 1"},
      {"a{NAME{SEQ}}", "without its \"}\" at character 2"},
      {"NAME}", "without its \"{\" at character 5"},
      {"{YYYY}/{NAME}", "not its folder"},
      {"{YYYY}\\{NAME}", "not its folder"},
  };
  for (const Case& c : cases) {
    auto result = parse(c.text);
    // Ends the test at the first text that is accepted, because std::get below would throw if the
    // result held a Template.
    ASSERT_TRUE(std::holds_alternative<QString>(result)) << c.text.toStdString();
    EXPECT_TRUE(std::get<QString>(result).contains(c.reasonHas))
        << c.text.toStdString() << ": " << std::get<QString>(result).toStdString();
  }
}

TEST(FileNameTemplate, RendersEachTokenWithTheSourcesExtension) {
  Facts facts;
  facts.sourceName = "IMG_0001.CR3";
  facts.time = QDateTime(QDate(2024, 3, 7), QTime(14, 30, 5));
  facts.sequence = 7;
  // The spaces at both ends are there to be trimmed: {CAMERA} gives "Canon EOS R5" in the second
  // case.
  facts.camera = " Canon EOS R5 ";
  facts.cardName = "EOS_DIGITAL";
  facts.jobCode = "Smith wedding";
  struct Case {
    QString source;
    QString text;
    // Separate from the digits in the source's name: with 7 here, {SEQ} gives "0007" by its
    // default of four digits, while {NUMBER} takes "0001" from IMG_0001.
    std::optional<qint64> sequence;
    QString name;
  };
  const Case cases[] = {
      {"IMG_0001.CR3", "{YYYY}-{MM}-{DD}_{hh}{mm}{ss}_{NUMBER}", 7, "2024-03-07_143005_0001.CR3"},
      {"IMG_0001.CR3", "{NAME}_{CAMERA}_{CARD_NAME}_{JOB}", 7,
       "IMG_0001_Canon EOS R5_EOS_DIGITAL_Smith wedding.CR3"},
      {"IMG_0001.CR3", "{SEQ}", 7, "0007.CR3"},
      {"IMG_0001.CR3", "{SEQ:2}", 7, "07.CR3"},
      // A sequence grows past its digits rather than wrapping.
      {"IMG_0001.CR3", "{SEQ:4}", 12345, "12345.CR3"},
      {"IMG_0001.CR3", "{SEQ:1}", 10, "10.CR3"},
      // The extension is the source's, never the template's.
      {"clip.MP4", "{NAME}.jpg", 7, "clip.jpg.MP4"},
      {"README.CR3", "{NAME}-{NUMBER}", 7, "README-.CR3"},
      // No trailing digits: no number; a rendering of nothing keeps the source's name.
      {"DSC.ARW", "{NUMBER}", 7, "DSC.ARW"},
      // What FAT, exFAT and NTFS refuse becomes "-".
      {"IMG_0001.CR3", "{hh}:{mm}:{ss} a<b>c\"d|e?f*g", 7, "14-30-05 a-b-c-d-e-f-g.CR3"},
      {"IMG_0001.CR3", QStringLiteral("tab\there\x01"), 7, "tab-here-.CR3"},
      {"noext", "{NAME}.", 7, "noext-"},
      {"noext", "{NAME} ", 7, "noext-"},
      {"IMG_1.JPG", "con", 7, "con-.JPG"},
      {"IMG_1.JPG", "LPT1", 7, "LPT1-.JPG"},
      {"IMG_1.JPG", "LPT0", 7, "LPT0.JPG"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, which replaces the name and sequence and shares the time,
    // camera, card and job.
    Facts one = facts;
    one.sourceName = c.source;
    one.sequence = c.sequence;
    EXPECT_EQ(render(parsed(c.text), one), c.name) << c.text.toStdString();
  }
}

TEST(FileNameTemplate, ALongNameIsShortenedBeforeItsExtension) {
  Facts facts;
  facts.sourceName = "IMG_0001.CR3";
  facts.jobCode = QString(300, u'a');
  const QString name = render(parsed("{JOB}"), facts);
  // Plain letters take one byte each, so the cut can use the limit exactly, extension included.
  EXPECT_EQ(name.toUtf8().size(), maxNameBytes);
  EXPECT_TRUE(name.endsWith(".CR3"));
  // Counted in bytes, cut at a character's end: "é" takes two, "😀" four (two UTF-16 units).
  facts.jobCode = QString(200, u'é');
  // 125 letters take 250 bytes and the extension 4, which makes 254; one more letter would make
  // 256.
  EXPECT_EQ(render(parsed("{JOB}"), facts), QString(125, u'é') + ".CR3");
  facts.jobCode = QString("x") + QString::fromUtf8("😀").repeated(80);
  const QString emoji = render(parsed("{JOB}"), facts);
  // 1 + 62 * 4 + 4 makes 253 bytes, and a 63rd emoji would make 257. Half an emoji is never kept,
  // so the name may end below the limit, hence the looser check that follows.
  EXPECT_EQ(emoji, QString("x") + QString::fromUtf8("😀").repeated(62) + ".CR3");
  EXPECT_LE(emoji.toUtf8().size(), maxNameBytes);
}

TEST(FileNameTemplate, TheExampleShowsASamplePhotosName) {
  // The text holds both the sample's source name and its rendering, so a change to the sample's
  // name or time shows here too.
  EXPECT_EQ(example(parsed("{YYYY}-{MM}-{DD}_{hh}{mm}{ss}_{NUMBER}")),
            QStringLiteral("IMG_0001.CR3 → 2024-03-07_143005_0001.CR3"));
}

}  // namespace
}  // namespace corvanta
