/*
 * Checks how dotted version strings are ordered and how the body of an update manifest becomes an
 * UpdateInfo or nothing. The version tests call UpdateInfo directly, while the manifest tests go
 * through readJson, which passes raw bytes and a content type to readUpdateManifest with a fixed
 * current version. Decoding is tried on its own with decodeHttpText and then once more inside a
 * manifest, because the charset decides what text the JSON reader gets. Bodies are built in
 * memory, apart from the JSON test suite, which is read from disk and skipped when its folder is
 * not there.
 */
#include "services/update/update_info.h"
#include "services/update/update_manifest.h"
#include "support/json_corpus.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace corvanta {
namespace {

// Parts are compared from the left as numbers, so "1.10" is above "1.9", where a comparison of
// text would say the opposite. A missing part counts as 0, and so does an empty one or one that is
// not an integer: "beta-2.0" splits into "beta-2" and "0", reads as 0.0 and lands below "0.0.1".
TEST(UpdateInfoTest, CompareVersionsReadsEachPartAsAWholeInteger) {
  struct Case {
    const char* a;
    const char* b;
    // 1 when a is newer, -1 when b is newer, 0 when they are equal. The test compares exactly, so
    // another positive or negative number would fail.
    int expected;
  };
  // The two largest values differ by 1 near the top of a signed 64-bit integer, a difference that
  // would be lost if parts were read as doubles.
  const Case cases[] = {
      {"1.2", "1.2.0", 0},
      {"1.2.0", "1.2", 0},
      {"1.10", "1.9", 1},
      {"1.2.10", "1.2.3", 1},
      {"1.2.9", "1.2.10", -1},
      {"1.2.0.1", "1.2", 1},
      {"1.2", "1.2.0.1", -1},
      {"2.0-beta", "2.0", 0},  // "0-beta" is not an integer: 0
      {"beta-2.0", "0.0.1", -1},
      {"beta-2.0", "1", -1},
      {" 3 ", "3", 0},
      {"+3", "3", 0},
      {"-1", "0", -1},
      {"0x10", "16", 0},
      {"0X1f", "31", 0},
      {"0x", "0", 0},
      {"rc1", "0", 0},
      {"3-beta", "0", 0},
      {"", "0", 0},
      {"", "0.0.0", 0},
      {"1..2", "1.0.2", 0},
      {"1.", "1", 0},
      {"+", "0", 0},
      {"99999999999999999999", "0", 0},  // does not fit: not an integer we can read
      {"9223372036854775807", "9223372036854775806", 1},
      {"1.2.3", "1.2.3", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateInfo::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)),
              c.expected)
        << c.a << " vs " << c.b;
  }
}

// Equal versions give no update, and neither does a latest version that reads lower. "beta-2.0"
// counts as 0.0, so it is not offered even to 0.1.0.
TEST(UpdateInfoTest, AnUpdateIsAvailableOnlyWhenTheLatestVersionIsNewer) {
  const auto available = [](const char* current, const char* latest) {
    return UpdateInfo(QString::fromUtf8(current), QString::fromUtf8(latest),
                      QStringLiteral("https://example.invalid/setup.exe"), std::nullopt)
        .isUpdateAvailable();
  };
  EXPECT_TRUE(available("1.2.3", "1.2.10"));
  EXPECT_FALSE(available("1.2.10", "1.2.9"));
  EXPECT_TRUE(available("1.2", "1.2.0.1"));
  EXPECT_FALSE(available("1.2.0", "1.2"));
  EXPECT_FALSE(available("1.0.0", "1.0.0"));
  EXPECT_FALSE(available("0.1.0", "beta-2.0"));
  EXPECT_TRUE(available("1.9.9", "2"));
}

// The current version is passed with spaces around it, so a test that expects "1.0.0" back also
// shows that it is trimmed. The result is empty when the body is no manifest; a test that goes
// straight to a member with -> relies on the body being a good one.
std::optional<UpdateInfo> readJson(const QByteArray& body,
                                   const QByteArray& contentType = "application/json") {
  return readUpdateManifest(body, contentType, QStringLiteral(" 1.0.0 "));
}

// Version and address lose the white space around them, line breaks included, while the notes keep
// theirs because they are text for display. The unknown key "x" does no harm.
TEST(UpdateManifestTest, ReadsVersionAddressAndNotes) {
  const auto info = readJson(
      R"({"version":" 1.2.3 ","download_url":"  https://h/setup.exe\n","notes":"  Fixes\nmore  ","x":1})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->currentVersion(), u"1.0.0");
  EXPECT_EQ(info->latestVersion(), u"1.2.3");
  EXPECT_EQ(info->downloadUrl(), u"https://h/setup.exe");
  EXPECT_EQ(info->notes(), QStringLiteral("  Fixes\nmore  "));
}

// A number keeps the spelling it has in the body, so 2.0 becomes "2.0" and not "2", and an array
// becomes its compact JSON. The address true is taken as the text "true": whether an address can
// be fetched is not decided at this stage.
TEST(UpdateManifestTest, TakesAnyJsonValueInItsTextForm) {
  const auto info = readJson(R"({"version":2,"download_url":"https://h/s.exe","notes":5})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->latestVersion(), u"2");
  EXPECT_EQ(info->notes(), QStringLiteral("5"));
  EXPECT_TRUE(info->isUpdateAvailable());

  const auto other = readJson(R"({"version":2.0,"download_url":true,"notes":[1,"a"]})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->latestVersion(), u"2.0");
  EXPECT_EQ(other->downloadUrl(), u"true");
  EXPECT_EQ(other->notes(), QStringLiteral(R"([1,"a"])"));
}

// A blank string is still a note, unlike a blank version or address, which makes the manifest
// unusable.
TEST(UpdateManifestTest, NotesAreNoneWhenMissingOrNull) {
  EXPECT_EQ(readJson(R"({"version":"2","download_url":"u"})")->notes(), std::nullopt);
  EXPECT_EQ(readJson(R"({"version":"2","download_url":"u","notes":null})")->notes(), std::nullopt);
  EXPECT_EQ(readJson(R"({"version":"2","download_url":"u","notes":" "})")->notes(),
            QStringLiteral(" "));
}

// A wrong size turns down the whole manifest instead of counting as no size. 1e3 is refused
// although it equals 1000, and 18446744073709551615 is refused because it is above the largest
// qint64, which is itself accepted.
TEST(UpdateManifestTest, TheSizeIsAWholeNumberAboveZeroOrNone) {
  const std::pair<const char*, std::optional<qint64>> sizes[] = {
      {"", std::nullopt},  // a manifest of before the key
      {R"(,"size":null)", std::nullopt},
      {R"(,"size":1)", 1},
      {R"(,"size":73400320)", 73400320},
      {R"(,"size":9223372036854775807)", std::numeric_limits<qint64>::max()},
  };
  // Each member brings its own leading comma, so the empty one still leaves valid JSON. In the
  // second loop the comma is part of the fixed text, since no member there is empty.
  for (const auto& [member, size] : sizes) {
    const auto info = readJson(R"({"version":"2","download_url":"u")" + QByteArray(member) + "}");
    ASSERT_TRUE(info) << member;
    EXPECT_EQ(info->size(), size) << member;
  }
  // Anything else is a mistake of the publisher's, not a size to guess at.
  for (const char* member :
       {R"("size":0)", R"("size":-5)", R"("size":1.5)", R"("size":1e3)", R"("size":"1000")",
        R"("size":true)", R"("size":[1])", R"("size":18446744073709551615)"}) {
    EXPECT_FALSE(readJson(R"({"version":"2","download_url":"u",)" + QByteArray(member) + "}"))
        << member;
  }
}

// Each body lacks one thing: a version or an address that is present and not blank, an object at
// the top level, or JSON that is complete and has nothing after it.
TEST(UpdateManifestTest, GivesNoneWithoutAUsableVersionOrAddress) {
  const char* bodies[] = {
      R"({"download_url":"https://h/s.exe"})",
      R"({"version":null,"download_url":"https://h/s.exe"})",
      R"({"version":" \t ","download_url":"https://h/s.exe"})",
      R"({"version":"2"})",
      R"({"version":"2","download_url":null})",
      R"({"version":"2","download_url":"  \n "})",
      R"([{"version":"2","download_url":"https://h/s.exe"}])",
      R"("version")",
      "2",
      "null",
      "",
      "<html>not json</html>",
      R"({"version":"2","download_url":"u")",
      R"({"version":"2","download_url":"u"} trailing)",
      R"({"version":"\ud800","download_url":"u"})",  // a lone surrogate is not text
  };
  for (const char* body : bodies) {
    EXPECT_FALSE(readJson(QByteArray(body))) << body;
  }
  // A raw NUL inside a string.
  const char withNul[] = "{\"version\":\"2\0\",\"download_url\":\"u\"}";
  // The length is given because a QByteArray made from the pointer alone would end at the NUL, and
  // the test would then pass on a body that was merely cut short. The 1 taken off is the
  // terminator that the compiler adds.
  EXPECT_FALSE(readJson(QByteArray(withNul, sizeof withNul - 1)));
}

// A known charset named in the header decides. With none named, application/json in any letter
// case means UTF-8, and other types or no type mean Latin-1. An unknown name falls back to Latin-1
// even for JSON, and "system" is treated the same way, so the result does not hang on the
// machine's locale. The bytes C3 A9 are "é" in UTF-8 and the two characters "Ã©" in Latin-1.
TEST(UpdateManifestTest, DecodesByTheCharsetOfTheContentType) {
  const QByteArray utf8 = "caf\xC3\xA9";
  struct Case {
    QByteArray contentType;
    QByteArray body;
    QString expected;
  };
  const Case cases[] = {
      {"application/json", utf8, QStringLiteral("café")},
      {"Application/JSON ; foo=bar", utf8, QStringLiteral("café")},
      {"text/plain", utf8, QStringLiteral("cafÃ©")},
      {"", utf8, QStringLiteral("cafÃ©")},
      {"application/octet-stream", utf8, QStringLiteral("cafÃ©")},
      {"text/plain; charset=utf-8", utf8, QStringLiteral("café")},
      {"text/plain; Charset=\"UTF-8\"", utf8, QStringLiteral("café")},
      {"application/json; charset=iso-8859-1", "caf\xE9", QStringLiteral("café")},
      {"application/json; charset=x-no-such-charset", utf8, QStringLiteral("cafÃ©")},
      {"application/json; charset=system", utf8, QStringLiteral("cafÃ©")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeHttpText(c.body, c.contentType), c.expected) << c.contentType.constData();
  }
  // Bytes that are not UTF-8 where UTF-8 is named: no text, so no manifest.
  EXPECT_EQ(decodeHttpText("caf\xE9", "application/json"), std::nullopt);

  const QByteArray manifest = R"({"version":"2","download_url":"u","notes":")" + utf8 + "\"}";
  EXPECT_EQ(readJson(manifest, "application/json")->notes(), QStringLiteral("café"));
  EXPECT_EQ(readJson(manifest, "text/plain")->notes(), QStringLiteral("cafÃ©"));
}

TEST(UpdateManifestTest, SurvivesHostileInput) {
  // Nesting far deeper than any parser's comfort, inside and outside a manifest.
  const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
  EXPECT_FALSE(readJson(deep));
  // Deeper than any data file of ours nests: not read as a manifest.
  EXPECT_FALSE(readJson(R"({"version":"2","download_url":"u","notes":)" + deep + "}"));
  // Nesting of 200 levels must still be read, so the depth limit has to lie between this and the
  // 100000 levels refused above.
  const QByteArray fine = QByteArray(200, '[') + QByteArray(200, ']');
  EXPECT_EQ(readJson(R"({"version":"2","download_url":"u","notes":)" + fine + "}")->notes(),
            QString::fromLatin1(fine));
  EXPECT_FALSE(readJson(QByteArray(100000, '{')));
  EXPECT_FALSE(readJson(QByteArray("\xEF\xBB\xBF\xFF\xFE", 5)));
  // One mebibyte of white space is legal JSON padding with no value in it.
  EXPECT_FALSE(readJson(QByteArray(1 << 20, ' ')));
  // A number no reader can hold makes the manifest unreadable: no update is offered from it.
  EXPECT_EQ(readJson(R"({"version":1e999999,"download_url":"u"})"), std::nullopt);
}

TEST(UpdateManifestTest, ReadsTheJsonTestSuiteWithoutFailing) {
  const QDir folder(test::jsonTestSuiteFolder() + "/test_parsing");
  if (!folder.exists()) {
    GTEST_SKIP() << test::jsonTestSuiteMissing();
  }
  const QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files);
  // Without this an empty folder would pass with no file checked.
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
    const QByteArray body = file.readAll();
    // The two types decode differently, as UTF-8 and as Latin-1, so the same file reaches the JSON
    // reader in two forms. A file that is not valid UTF-8 gets as far as the reader only in the
    // second.
    for (const QByteArray& contentType :
         {QByteArray("application/json"), QByteArray("text/plain")}) {
      const auto info = readJson(body, contentType);
      // Only objects can be manifests, and none of these has a version and an address.
      EXPECT_FALSE(info) << qPrintable(name);
    }
  }
}

}  // namespace
}  // namespace corvanta
