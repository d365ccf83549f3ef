/*
 * Checks how a TransferPreset is written as JSON and read back. Writing is compared with the exact
 * text, so the order of the keys and the leaving out of optional ones are part of the rule.
 * Reading runs tables of small JSON texts through readFields() and compares the resulting Fields
 * with the defaults plus the stated changes; in those tables a value of the wrong kind does not
 * make the preset fail as a whole. Many cases also go out through toJson() and back in through
 * fromJson(), which must give an equal preset.
 */
#include "models/transfer_preset.h"

#include "support/preset_printer.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using Json = nlohmann::ordered_json;
using Fields = TransferPreset::Fields;

// The text must be valid JSON, as Json::parse throws on anything else. When no preset comes out,
// the failure is recorded here and plain defaults are returned, so the empty optional is not
// dereferenced.
Fields readFields(const char* text) {
  const std::optional<TransferPreset> preset = TransferPreset::fromJson(Json::parse(text));
  EXPECT_TRUE(preset.has_value()) << text;
  return preset ? preset->fields() : Fields{};
}

TEST(TransferPresetJson, WritesEveryFieldInOrderCompactly) {
  // ordered_json keeps keys in the order they were added, where nlohmann::json would sort them by
  // name; dump() without an indent adds no spaces or line breaks.
  EXPECT_EQ(TransferPreset::builtIn().toJson().dump(),
            R"({"id":"basic","name":"Basic","duplicateAction":"rename","sortMode":"none",)"
            R"("baseDestinationPath":"","destinationSubfolderTemplate":"","includeExtensions":[],)"
            R"("excludeFolders":[],"autoStart":false,"isSystemPreset":true,"isEditable":false,)"
            R"("isDeletable":false})");
  Fields fields;
  fields.id = QStringLiteral("1741168800000");
  // The quotes come out escaped in the JSON text, the accented letter as its plain UTF-8 bytes c3
  // a9.
  fields.name = QStringLiteral("Card \"A\" \u00e9");
  fields.duplicateAction = DuplicateAction::skip;
  fields.sortMode = SortMode::byDate;
  fields.baseDestinationPath = QStringLiteral("D:\\Media");
  fields.destinationSubfolderTemplate = QStringLiteral("Photos\\{YYYY}");
  fields.includeExtensions = {QStringLiteral(".jpg"), QStringLiteral(".cr3")};
  fields.excludeFolders = {QStringLiteral("misc")};
  fields.autoStart = true;
  fields.isDeletable = false;
  const TransferPreset preset(fields);
  EXPECT_EQ(
      preset.toJson().dump(),
      "{\"id\":\"1741168800000\",\"name\":\"Card \\\"A\\\" \xc3\xa9\","
      R"("duplicateAction":"skip","sortMode":"byDate","baseDestinationPath":"D:\\Media",)"
      R"("destinationSubfolderTemplate":"Photos\\{YYYY}","includeExtensions":[".jpg",".cr3"],)"
      R"("excludeFolders":["misc"],"autoStart":true,"isSystemPreset":false,"isEditable":true,)"
      R"("isDeletable":false})");
  EXPECT_EQ(TransferPreset::fromJson(preset.toJson()), preset);

  // A newer key is written only when it is not what its absence means.
  fields.onlyNewFiles = true;
  const TransferPreset onlyNew(fields);
  EXPECT_TRUE(QByteArray::fromStdString(onlyNew.toJson().dump())
                  .endsWith(R"("isDeletable":false,"onlyNewFiles":true})"));
  EXPECT_EQ(TransferPreset::fromJson(onlyNew.toJson()), onlyNew);
  // The same fields are carried on from step to step: onlyNewFiles stays on, so the backup key is
  // seen to follow it.
  fields.backupDestinationPath = QStringLiteral("E:\\Backup");
  const TransferPreset backup(fields);
  EXPECT_TRUE(QByteArray::fromStdString(backup.toJson().dump())
                  .endsWith(R"("onlyNewFiles":true,"backupDestinationPath":"E:\\Backup"})"));
  EXPECT_EQ(TransferPreset::fromJson(backup.toJson()), backup);
  fields.backupDestinationPath.clear();

  // The capture-date choice stands after the sort mode, and only when it is made.
  fields.dateSource = DateSource::captureTime;
  const TransferPreset capture(fields);
  // Searching for the key together with both neighbours pins its place in the middle of the
  // object.
  EXPECT_TRUE(capture.toJson().dump().find(
                  R"("sortMode":"byDate","dateSource":"captureTime","baseDestinationPath")") !=
              std::string::npos)
      << capture.toJson().dump();
  EXPECT_EQ(TransferPreset::fromJson(capture.toJson()), capture);
}

TEST(TransferPresetJson, FollowsTheReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    Fields expected;
  };
  const auto with = [](auto change) {
    Fields fields;
    change(fields);
    return fields;
  };
  // For the older keys a missing key or a null leaves the default, while the effect of a wrong
  // type depends on the field. requiredCopies accepts the numbers 1 and 2, with 2.0 read as 2; 3,
  // 0, 1.5 and the quoted "2" leave it as if not given.
  const Case cases[] = {
      {"empty object gives the defaults with an empty id", "{}", Fields{}},
      {"nulls give the defaults",
       R"({"id":null,"name":null,"duplicateAction":null,"sortMode":null,)"
       R"("baseDestinationPath":null,"destinationSubfolderTemplate":null,"includeExtensions":null,)"
       R"("excludeFolders":null,"autoStart":null,"isSystemPreset":null,"isEditable":null,)"
       R"("isDeletable":null})",
       Fields{}},
      {"numbers and other values in text form",
       R"({"id":1741168800000,"name":12.5,"baseDestinationPath":true,)"
       R"("destinationSubfolderTemplate":{"a":[1,2]}})",
       with([](Fields& f) {
         f.id = QStringLiteral("1741168800000");
         f.name = QStringLiteral("12.5");
         f.baseDestinationPath = QStringLiteral("true");
         f.destinationSubfolderTemplate = QStringLiteral(R"({"a":[1,2]})");
       })},
      {"text taken as it stands, untrimmed",
       R"({"id":" x ","name":"","baseDestinationPath":"  ","includeExtensions":[" .JPG","jpg"]})",
       with([](Fields& f) {
         f.id = QStringLiteral(" x ");
         f.name = QString();
         f.baseDestinationPath = QStringLiteral("  ");
         // No dot is added and no letter case changed: the list holds exactly what the JSON held.
         f.includeExtensions = {QStringLiteral(" .JPG"), QStringLiteral("jpg")};
       })},
      {"enumerations by their exact names",
       R"({"duplicateAction":"overwrite","sortMode":"mirror","dateSource":"captureTime"})",
       with([](Fields& f) {
         f.duplicateAction = DuplicateAction::overwrite;
         f.sortMode = SortMode::mirror;
         f.dateSource = DateSource::captureTime;
       })},
      {"names in another letter case read as the defaults",
       R"({"duplicateAction":"Skip","sortMode":"ByDate","dateSource":"CaptureTime"})", Fields{}},
      {"unknown names and other types read as the defaults",
       R"({"duplicateAction":"skip ","sortMode":2,"dateSource":1})", Fields{}},
      {"a single string instead of a list reads as an empty list",
       R"({"includeExtensions":".jpg","excludeFolders":{"0":"misc"}})", Fields{}},
      {"list elements in text form, null as the text null",
       R"({"excludeFolders":["a",null,1,true,["b"],{"c":2},""]})", with([](Fields& f) {
         // Inside a list null becomes the text "null" and keeps its place, unlike a null in place
         // of the list, which gives an empty one.
         f.excludeFolders = {QStringLiteral("a"),
                             QStringLiteral("null"),
                             QStringLiteral("1"),
                             QStringLiteral("true"),
                             QStringLiteral("[\"b\"]"),
                             QStringLiteral(R"({"c":2})"),
                             QString()};
       })},
      {"switches are on only for the literal true", R"({"autoStart":"true","isSystemPreset":1})",
       Fields{}},
      {"literal true switches on", R"({"autoStart":true,"isSystemPreset":true})",
       with([](Fields& f) {
         f.autoStart = true;
         f.isSystemPreset = true;
       })},
      {"only new files: on for the literal true", R"({"onlyNewFiles":true})",
       with([](Fields& f) { f.onlyNewFiles = true; })},
      {"only new files: anything else is off", R"({"onlyNewFiles":"true"})", Fields{}},
      {"the editable and deletable flags: a quoted true reads as false",
       R"({"isEditable":"true","isDeletable":1})", with([](Fields& f) {
         // Unlike autoStart these two default to true: a missing key or null leaves them on, but
         // the quoted true and the 1 here turn them off.
         f.isEditable = false;
         f.isDeletable = false;
       })},
      {"the editable and deletable flags: false", R"({"isEditable":false,"isDeletable":false})",
       with([](Fields& f) {
         f.isEditable = false;
         f.isDeletable = false;
       })},
      {"required copies: 1 and 2 as numbers", R"({"requiredCopies":1})",
       with([](Fields& f) { f.requiredCopies = 1; })},
      {"required copies: 2.0 is 2", R"({"requiredCopies":2.0})",
       with([](Fields& f) { f.requiredCopies = 2; })},
      {"required copies: other counts, text and null leave the default", R"({"requiredCopies":3})",
       Fields{}},
      {"required copies: 0", R"({"requiredCopies":0})", Fields{}},
      {"required copies: 1.5", R"({"requiredCopies":1.5})", Fields{}},
      {"required copies: quoted", R"({"requiredCopies":"2"})", Fields{}},
      {"eject when done: on for the literal true", R"({"ejectWhenDone":true})",
       with([](Fields& f) { f.ejectWhenDone = true; })},
      {"eject when done: anything else is off", R"({"ejectWhenDone":1})", Fields{}},
      {"manifests: on for the literal true", R"({"writeManifests":true})",
       with([](Fields& f) { f.writeManifests = true; })},
      {"manifests: anything else is off", R"({"writeManifests":"true"})", Fields{}},
      {"unknown keys are ignored", R"({"colour":"red","id":"a"})",
       with([](Fields& f) { f.id = QStringLiteral("a"); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readFields(c.text), c.expected);
  }
}

TEST(TransferPresetJson, RequiredCopiesFollowTheBackupUnlessChosen) {
  struct Case {
    const char* text;
    int expected;
  };
  // Without a valid choice the count is 1, or 2 once there is a backup path that is not blank:
  // "/media/b" gives 2, two spaces give 1. A chosen 1 or 2 wins over that, and 7 is no valid
  // choice, so the last row falls back to the backup's 2.
  const Case cases[] = {
      {"{}", 1},
      {R"({"backupDestinationPath":"/media/b"})", 2},
      {R"({"backupDestinationPath":"  "})", 1},
      {R"({"backupDestinationPath":"/media/b","requiredCopies":1})", 1},
      {R"({"requiredCopies":2})", 2},
      {R"({"backupDestinationPath":"/media/b","requiredCopies":7})", 2},
  };
  for (const Case& c : cases) {
    const TransferPreset preset(readFields(c.text));
    EXPECT_EQ(preset.requiredCopies(), c.expected) << c.text;
    EXPECT_EQ(TransferPreset::fromJson(preset.toJson()), preset) << c.text;
  }
  // Written only when chosen or on, after the older keys.
  Fields fields;
  fields.requiredCopies = 2;
  fields.ejectWhenDone = true;
  // Both keys follow isDeletable, the last of those that are written each time, in this fixed
  // order.
  EXPECT_TRUE(QByteArray::fromStdString(TransferPreset(fields).toJson().dump())
                  .endsWith(R"("isDeletable":true,"requiredCopies":2,"ejectWhenDone":true})"));
  // By the first row above the accessor gives 1 for these defaults, yet no key is written: a count
  // that was worked out is not stored as a choice.
  EXPECT_FALSE(TransferPreset(Fields{}).toJson().contains("requiredCopies"));
  EXPECT_FALSE(TransferPreset(Fields{}).toJson().contains("ejectWhenDone"));
  EXPECT_FALSE(TransferPreset(Fields{}).toJson().contains("writeManifests"));
  fields.writeManifests = true;
  EXPECT_EQ(TransferPreset::fromJson(TransferPreset(fields).toJson()), TransferPreset(fields));
}

TEST(TransferPresetJson, OnlyObjectsArePresets) {
  // All of these are valid JSON, so it is fromJson that turns them down. [{}] shows that an object
  // inside an array is not unwrapped, and "basic" that the built-in preset's id is not looked up.
  for (const char* text : {"null", "[]", "[{}]", "\"basic\"", "1", "true"}) {
    EXPECT_FALSE(TransferPreset::fromJson(Json::parse(text)).has_value()) << text;
  }
}

TEST(TransferPresetJson, UnknownKeysAreNotWrittenBack) {
  const TransferPreset preset(readFields(R"({"id":"a","extra":1,"name":"N"})"));
  // These are the 12 keys from id to isDeletable that the built-in preset also shows, written even
  // though the JSON read had only two of them. Another key written unconditionally would change
  // this count.
  EXPECT_EQ(preset.toJson().size(), 12u);
  EXPECT_FALSE(preset.toJson().contains("extra"));
}

}  // namespace
}  // namespace corvanta
