/*
 * Checks the settings store from its pure parts to its file: reading and writing the JSON text,
 * the rules the values keep when changed, loading and saving in a temporary folder, and last the
 * place of the file. The first tests work on text and values alone. The file tests give each
 * AppSettings object a folder and a fixed clock, run its tasks and compare the bytes on disk with
 * the serialized values. A save succeeds only once a load has ended, so these tests load first,
 * even where there is no file to find.
 */
#include "services/settings/app_settings.h"

#include "support/environment.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/json_corpus.h"
#include "support/platform.h"
#include "support/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace corvanta {
namespace {

using test::readFile;
using test::runTask;
using test::writeFile;
using Values = AppSettings::Values;

// The exact bytes saved for untouched values: no spaces, a fixed order, and no folders or job
// codes because both are empty. Tests of those two cut off the closing brace and append their
// member to this text.
const QByteArray allDefaults =
    R"({"rememberSdPreset":false,"sdAutoStartNextTime":false,"sdImportFullCard":false,)"
    R"("sdPreferredPresetId":null,"startMinimizedToTray":false,"hasSeenOnboarding":false})";

// Differs from the defaults in four of its members, so loading it over a fresh object is a real
// change and a fall back to defaults shows. Two switches stay off, which also reveals a mix-up
// between switches.
Values someValues() {
  Values values;
  values.rememberSdPreset = true;
  values.sdImportFullCard = true;
  values.sdPreferredPresetId = QStringLiteral("1700000000000");
  values.hasSeenOnboarding = true;
  return values;
}

// With nothing inside, the innermost list is empty: nested(2) is "[[]]". A depth of 100000 makes a
// text of 200000 bytes.
QByteArray nested(int depth, const QByteArray& inner = {}) {
  return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// Two outcomes must be told apart: std::nullopt means the text as a whole was refused, while
// Values{} means it was accepted but held nothing usable. A member of the wrong type therefore
// costs only that member, and a syntax error costs the whole file.
TEST(AppSettingsParse, FollowsTheReadingRules) {
  struct Case {
    const char* name;
    QByteArray text;
    std::optional<Values> expected;
  };
  Values allOn;
  allOn.rememberSdPreset = allOn.sdAutoStartNextTime = allOn.sdImportFullCard = true;
  allOn.startMinimizedToTray = allOn.hasSeenOnboarding = true;
  allOn.sdPreferredPresetId = QStringLiteral("basic");
  // Sets the id alone and reads it as UTF-8, since one expected id is spelled with the two bytes
  // of an accented letter.
  const auto withId = [](const char* id) {
    Values values;
    values.sdPreferredPresetId = QString::fromUtf8(id);
    return values;
  };
  Values onboarded;
  onboarded.hasSeenOnboarding = true;
  Values withFolders;
  // Only these two survive from the input of their case: an empty path, a number, an empty name, a
  // null and a list are each dropped without spoiling the rest.
  withFolders.lastFolders = {{QStringLiteral("source"), QStringLiteral("/media/ana/EOS_DIGITAL")},
                             {QStringLiteral("destination"), QStringLiteral("/home/ana/Pictures")}};
  Values withCodes;
  // The input has nine entries. The number, the blank text and the null are skipped before
  // counting, so "d4" is the fifth code kept and "e5" falls out.
  withCodes.recentJobCodes = {QStringLiteral("WED-0412"), QStringLiteral("a1"),
                              QStringLiteral("b2"), QStringLiteral("c3"), QStringLiteral("d4")};
  // Some rows depend on exact spelling. The large id is 2^64 - 1, which a double cannot hold, so
  // its digits must not pass through one. The list id loses its space because the text form is
  // compact. The row with a NUL gives its length of 8, as the literal would otherwise end at the
  // NUL.
  const Case cases[] = {
      {"recent job codes: texts not blank, the first five",
       R"({"recentJobCodes":["WED-0412",3," ",null,"a1","b2","c3","d4","e5"]})", withCodes},
      {"recent job codes not a list", R"({"recentJobCodes":"WED-0412"})", Values{}},
      {"last folders, texts only",
       R"({"lastFolders":{"source":"/media/ana/EOS_DIGITAL","destination":"/home/ana/Pictures",)"
       R"("presetBase":"","other":3,"":"/x","more":null,"list":["/y"]}})",
       withFolders},
      {"last folders not an object", R"({"lastFolders":["/media/ana/EOS_DIGITAL"]})", Values{}},
      {"empty object", "{}", Values{}},
      {"everything on",
       R"({"rememberSdPreset":true,"sdAutoStartNextTime":true,"sdImportFullCard":true,)"
       R"("sdPreferredPresetId":"basic","startMinimizedToTray":true,"hasSeenOnboarding":true})",
       allOn},
      {"members in any order, unknown ones ignored",
       R"({"x":[1,{"y":2}],"hasSeenOnboarding":true,"rememberSdPreset":false})", onboarded},
      {"switches are true only for the literal true",
       R"({"rememberSdPreset":"true","sdAutoStartNextTime":1,"sdImportFullCard":null,)"
       R"("startMinimizedToTray":{},"hasSeenOnboarding":"true"})",
       Values{}},
      {"empty id", R"({"sdPreferredPresetId":""})", Values{}},
      {"null id", R"({"sdPreferredPresetId":null})", Values{}},
      {"number id", R"({"sdPreferredPresetId":42})", withId("42")},
      {"negative number id", R"({"sdPreferredPresetId":-7})", withId("-7")},
      {"large number id", R"({"sdPreferredPresetId":18446744073709551615})",
       withId("18446744073709551615")},
      {"text id kept as it is", R"({"sdPreferredPresetId":" a\u00e9\"b "})",
       withId(" a\xc3\xa9\"b ")},
      {"list id in text form", R"({"sdPreferredPresetId":[1, "a"]})", withId(R"([1,"a"])")},
      {"leading and trailing white space", " \n{\"hasSeenOnboarding\":true}\r\n\t", onboarded},
      {"top-level list", R"([{"hasSeenOnboarding":true}])", std::nullopt},
      {"top-level text", R"("{}")", std::nullopt},
      {"top-level number", "1", std::nullopt},
      {"top-level null", "null", std::nullopt},
      {"empty file", "", std::nullopt},
      {"not JSON", "hasSeenOnboarding=true", std::nullopt},
      {"truncated", R"({"hasSeenOnboarding":tr)", std::nullopt},
      {"trailing garbage", R"({"hasSeenOnboarding":true}x)", std::nullopt},
      {"two objects", "{}{}", std::nullopt},
      {"trailing comma", R"({"hasSeenOnboarding":true,})", std::nullopt},
      {"comment", "{/* c */}", std::nullopt},
      {"single quotes", "{'hasSeenOnboarding':true}", std::nullopt},
      {"NUL inside", QByteArray("{\"a\":1\0}", 8), std::nullopt},
      {"invalid UTF-8 in a text", "{\"sdPreferredPresetId\":\"\xff\xfe\"}", std::nullopt},
      {"lone surrogate escape", R"({"sdPreferredPresetId":"\ud800"})", std::nullopt},
      {"nesting 100000 deep", nested(100000), std::nullopt},
      {"id nested 100000 deep",
       "{\"sdPreferredPresetId\":" + nested(100000) + ",\"hasSeenOnboarding\":true}", std::nullopt},
      {"unclosed nesting", QByteArray(100000, '{'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares optionals, so a refused text does not match accepted defaults.
    EXPECT_EQ(AppSettings::parse(c.text), c.expected);
  }
}

// The counterpart to the rows nested 100000 deep, which are refused: a depth limit must leave room
// for 100 levels. The lists are compact already, so the text form equals the input.
TEST(AppSettingsParse, ModestNestingInAnIdIsKeptAsText) {
  const Values values = *AppSettings::parse("{\"sdPreferredPresetId\":" + nested(100) + "}");
  EXPECT_EQ(values.sdPreferredPresetId, QString::fromLatin1(nested(100)));
}

// Compares exact bytes, so a change of order or spacing fails too. The later blocks also parse the
// text again to show that nothing is lost on the way round.
TEST(AppSettingsSerialize, WritesTheSixSettingsInOrderCompactlyThenTheChosenFolders) {
  EXPECT_EQ(AppSettings::serialize(Values{}), allDefaults);
  EXPECT_EQ(AppSettings::serialize(someValues()),
            R"({"rememberSdPreset":true,"sdAutoStartNextTime":false,"sdImportFullCard":true,)"
            R"("sdPreferredPresetId":"1700000000000","startMinimizedToTray":false,)"
            R"("hasSeenOnboarding":true})");
  Values odd;
  odd.sdPreferredPresetId = QStringLiteral("\"q\"\\ \u00e9\n");
  const QByteArray text = AppSettings::serialize(odd);
  // The expected text is in three pieces because a raw string would take \xc3\xa9 as eight
  // characters instead of two bytes.
  EXPECT_TRUE(text.contains(R"("sdPreferredPresetId":"\"q\"\\ )"
                            "\xc3\xa9"
                            R"(\n")"))
      << text.constData();
  EXPECT_EQ(AppSettings::parse(text), odd);

  // The folders chosen in the picker follow, once there are any.
  Values chosen;
  chosen.lastFolders = {{QStringLiteral("source"), QStringLiteral("/media/ana/\"CARD\" é")}};
  const QByteArray withFolders = AppSettings::serialize(chosen);
  // chopped(1) drops the closing brace of the defaults, so the folders land inside the same
  // object, after the six settings.
  EXPECT_EQ(withFolders, allDefaults.chopped(1) +
                             R"(,"lastFolders":{"source":"/media/ana/\"CARD\" )"
                             "\xc3\xa9"
                             R"("}})");
  EXPECT_EQ(AppSettings::parse(withFolders), chosen);

  // The recent job codes follow too, once one has been typed.
  Values typed;
  typed.recentJobCodes = {QStringLiteral("WED-0412"), QStringLiteral("Ana \"B\"")};
  const QByteArray withCodes = AppSettings::serialize(typed);
  EXPECT_EQ(withCodes, allDefaults.chopped(1) + R"(,"recentJobCodes":["WED-0412","Ana \"B\""]})");
  EXPECT_EQ(AppSettings::parse(withCodes), typed);
}

// The list runs from newest to oldest. Six codes are recorded, so the sixth, "f", pushes out the
// oldest, "a".
TEST(AppSettingsValues, ARecordedJobCodeComesFirstOnceAndTheNewestFiveStay) {
  Values values;
  for (const char* code : {"a", "b", "c", "d", "e", "f"}) {
    values.recordJobCode(QString::fromLatin1(code));
  }
  EXPECT_EQ(values.recentJobCodes, QStringList({"f", "e", "d", "c", "b"}));
  values.recordJobCode(QStringLiteral(" C "));  // again, in other case: moved up, not repeated
  // The code was trimmed, matched "c" regardless of case and took its place at the front in the
  // new spelling. The old entry goes before the limit applies, so the list still has five and "b"
  // stays.
  EXPECT_EQ(values.recentJobCodes, QStringList({"C", "f", "e", "d", "b"}));
  // A code of white space only is ignored; it neither adds an empty entry nor pushes an old one
  // out.
  values.recordJobCode(QStringLiteral("  "));
  EXPECT_EQ(values.recentJobCodes, QStringList({"C", "f", "e", "d", "b"}));
}

// The card automation's values: remember, auto-start, full card and the remembered preset, with
// the other two settings on so that an operation that touched them would show.
Values card(bool remember, bool autoStart, bool fullCard, std::optional<QString> preset) {
  Values values;
  values.rememberSdPreset = remember;
  values.sdAutoStartNextTime = autoStart;
  values.sdImportFullCard = fullCard;
  values.sdPreferredPresetId = std::move(preset);
  values.startMinimizedToTray = true;
  values.hasSeenOnboarding = true;
  return values;
}

// Two rules hold together: auto-start is on only with remember, and a preset is kept only with
// remember. The last case shows both: a choice of "holiday" with remember off, auto-start on and
// full card on ends with only full card on and no preset.
TEST(AppSettingsValues, TheCardAutomationRulesHoldAfterEveryChange) {
  const QString holiday = QStringLiteral("holiday");
  const Values all = card(true, true, true, holiday);
  const Values none = card(false, false, false, std::nullopt);
  const Values rememberOnly = card(true, false, false, holiday);
  const struct {
    const char* name;
    Values before;
    // The lambdas have different types, and some capture the preset's name, so the table needs
    // std::function to hold them all.
    std::function<void(Values&)> change;
    Values after;
  } cases[] = {
      {"remember off forgets the preset and auto-start", all,
       [](Values& v) { v.setRememberSdPreset(false); }, card(false, false, true, std::nullopt)},
      {"remember on keeps the rest", none, [](Values& v) { v.setRememberSdPreset(true); },
       card(true, false, false, std::nullopt)},
      {"auto-start on brings remember along", none,
       [](Values& v) { v.setSdAutoStartNextTime(true); }, card(true, true, false, std::nullopt)},
      {"auto-start off leaves remember and the preset", all,
       [](Values& v) { v.setSdAutoStartNextTime(false); }, card(true, false, true, holiday)},
      {"forget clears the four card values", all, [](Values& v) { v.forgetSdAutomation(); }, none},
      {"a choice with remember and auto-start", none,
       [&](Values& v) { v.recordCardChoice(holiday, true, true, true); }, all},
      {"a choice with remember only", all,
       [&](Values& v) { v.recordCardChoice(holiday, true, false, false); }, rememberOnly},
      {"a choice with auto-start but no remember ends with both off", rememberOnly,
       [&](Values& v) { v.recordCardChoice(holiday, false, true, true); },
       card(false, false, true, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, so the change works on a copy of the starting values.
    Values values = c.before;
    c.change(values);
    EXPECT_EQ(values, c.after);
  }
}

// Reads the hostile and conformance files of the public JSON test suite.
TEST(AppSettingsParse, TheJsonTestSuiteNeverCrashesAndInvalidJsonIsRejected) {
  const QDir corpus(test::jsonTestSuiteFolder());
  // The suite is optional; without its folder the test is reported as skipped and not as passed.
  if (!corpus.exists()) {
    GTEST_SKIP() << test::jsonTestSuiteMissing();
  }
  int accepted = 0;
  int rejected = 0;
  for (const char* folder : {"test_parsing", "test_transform"}) {
    const QDir dir(corpus.filePath(QString::fromLatin1(folder)));
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
      SCOPED_TRACE(qPrintable(file.fileName()));
      const QByteArray text = readFile(file.filePath());
      const std::optional<Values> values = AppSettings::parse(text);
      const QString name = file.fileName();
      // In the suite's file names a leading n marks text that a parser must reject and a leading y
      // text that it must accept. Files with other initials carry no expectation here but still go
      // through the parser.
      if (name.startsWith(u'n')) {
        EXPECT_FALSE(values.has_value());
      }
      if (name.startsWith(u'y')) {
        // Valid JSON is not enough for settings, since the top level must be an object. A valid
        // file such as [1] is thus expected to be refused.
        EXPECT_EQ(values.has_value(), text.trimmed().startsWith('{'));
        // Any valid value stands for the preferred id in its text form, and no switch is set.
        const std::optional<Values> asId =
            AppSettings::parse("{\"sdPreferredPresetId\":" + text + "}");
        // Has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(asId.has_value());
        EXPECT_FALSE(asId->rememberSdPreset || asId->hasSeenOnboarding);
      }
      (values ? accepted : rejected) += 1;
    }
  }
  // Lower bounds on both counts, so that an empty or misplaced corpus folder cannot pass by
  // checking next to nothing.
  EXPECT_GT(accepted, 5);
  EXPECT_GT(rejected, 150);
}

class AppSettingsFile : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a folder.
    ASSERT_TRUE(m_root.isValid());
    // The fixed local time ends up in the name of a file set aside by a save, as 20250305-140509.
    clock.setLocal(QDateTime(QDate(2025, 3, 5), QTime(14, 5, 9)));
  }
  // Two levels below the temporary root and not created here, so a test can see whether
  // AppSettings makes it, or can block it by putting a file at "data".
  QString folder() const { return m_root.filePath(QStringLiteral("data/Corvanta")); }
  QString file() const { return folder() + QStringLiteral("/app_settings.json"); }
  // Reads the folder afresh on each call and gives an empty list when there is no folder.
  QStringList entries() const { return QDir(folder()).entryList(QDir::Files); }

  QTemporaryDir m_root;
  test::FakeClock clock;
};

TEST_F(AppSettingsFile, NoFileGivesDefaultsAndTheFirstSaveCreatesIt) {
  AppSettings settings(folder(), clock);
  int changes = 0;
  QObject::connect(&settings, &AppSettings::changed, [&] { ++changes; });
  EXPECT_FALSE(runTask(settings.load()));
  EXPECT_EQ(settings.values(), Values{});
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(QDir(folder()).exists());  // finding the file creates its folder
  EXPECT_TRUE(entries().isEmpty());

  // The load returned false, yet saving is allowed: what counts is that the load has ended, not
  // that it found a file.
  EXPECT_TRUE(runTask(settings.save()));
  EXPECT_EQ(readFile(file()), allDefaults);
}

// Four members change in this load, but listeners hear of it once. The counter is connected before
// the load so that no signal is missed.
TEST_F(AppSettingsFile, LoadSetsAllValuesAndNotifiesOnce) {
  writeFile(file(), AppSettings::serialize(someValues()));
  AppSettings settings(folder(), clock);
  int changes = 0;
  QObject::connect(&settings, &AppSettings::changed, [&] { ++changes; });
  EXPECT_TRUE(runTask(settings.load()));
  EXPECT_EQ(settings.values(), someValues());
  EXPECT_EQ(changes, 1);
}

TEST_F(AppSettingsFile, AMalformedFileLeavesTheValuesAndIsKeptUntilTheNextSave) {
  // One text is valid JSON of the wrong shape, the other is not JSON at all; both must be treated
  // alike.
  for (const QByteArray& bad : {QByteArray(R"([{"hasSeenOnboarding":true}])"),
                                QByteArray("\x89PNG\r\n\x1a\n not json at all")}) {
    SCOPED_TRACE(bad.constData());
    // The clock stands still, so both rounds use the same name for the file set aside. Clearing
    // the folder keeps the first round's files out of the second.
    QDir(folder()).removeRecursively();
    writeFile(file(), bad);
    AppSettings settings(folder(), clock);
    // Values other than the defaults, so a failed load that reset them would be noticed.
    settings.setValues(someValues());
    EXPECT_FALSE(runTask(settings.load()));
    EXPECT_EQ(settings.values(), someValues());
    EXPECT_EQ(readFile(file()), bad);
    // The load itself neither renames nor copies the file; only the save below does something
    // about it.
    EXPECT_EQ(entries(), QStringList{"app_settings.json"});

    EXPECT_TRUE(runTask(settings.save()));
    EXPECT_EQ(readFile(file()), AppSettings::serialize(someValues()));
    EXPECT_EQ(readFile(file() + ".unreadable-20250305-140509"), bad);
  }
}

// Members of the wrong type do not make a file unreadable: the load succeeds, the text "true"
// counts as off and the number 42 becomes the text "42". The save then writes these forms, with no
// second file beside it.
TEST_F(AppSettingsFile, AReadableFileIsNotKeptAsideWhenSaved) {
  writeFile(file(), R"({"hasSeenOnboarding":"true","sdPreferredPresetId":42})");
  AppSettings settings(folder(), clock);
  EXPECT_TRUE(runTask(settings.load()));
  EXPECT_FALSE(settings.values().hasSeenOnboarding);
  EXPECT_EQ(settings.values().sdPreferredPresetId, QStringLiteral("42"));
  EXPECT_TRUE(runTask(settings.save()));
  EXPECT_EQ(entries(), QStringList{"app_settings.json"});
  EXPECT_EQ(
      readFile(file()),
      R"({"rememberSdPreset":false,"sdAutoStartNextTime":false,"sdImportFullCard":false,)"
      R"("sdPreferredPresetId":"42","startMinimizedToTray":false,"hasSeenOnboarding":false})");
}

TEST_F(AppSettingsFile, NothingIsWrittenBeforeTheLoadHasReadTheFile) {
  writeFile(file(), AppSettings::serialize(someValues()));
  AppSettings settings(folder(), clock);
  EXPECT_FALSE(settings.isLoaded());
  EXPECT_FALSE(runTask(settings.save()));  // no load yet
  // Both tasks are started before either is run to its end, so the save is asked for while the
  // load is unfinished. It must be refused, as it would otherwise write the defaults over the
  // user's settings.
  QCoro::Task<bool> load = settings.load();
  QCoro::Task<bool> early = settings.save();  // the load is under way
  EXPECT_FALSE(runTask(std::move(early)));
  EXPECT_TRUE(runTask(std::move(load)));
  EXPECT_EQ(settings.values(), someValues());
  EXPECT_EQ(readFile(file()), AppSettings::serialize(someValues()));

  Values changed = someValues();
  // Flips one switch, so the saved bytes must differ from those already in the file.
  changed.startMinimizedToTray = !changed.startMinimizedToTray;
  settings.setValues(changed);
  EXPECT_TRUE(runTask(settings.save()));
  EXPECT_EQ(readFile(file()), AppSettings::serialize(changed));
}

// The second save is requested before the first has been waited for. Whatever the timing, the file
// must end with the later values; twenty rounds give a wrong order more chances to appear.
TEST_F(AppSettingsFile, BackToBackSavesEndWithTheLaterValues) {
  AppSettings settings(folder(), clock);
  runTask(settings.load());  // no file yet
  Values later = someValues();
  later.sdPreferredPresetId.reset();
  later.startMinimizedToTray = true;
  for (int round = 0; round < 20; ++round) {
    settings.setValues(someValues());
    QCoro::Task<bool> first = settings.save();
    settings.setValues(later);
    QCoro::Task<bool> second = settings.save();
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_EQ(readFile(file()), AppSettings::serialize(later));
  }
  EXPECT_EQ(entries(), QStringList{"app_settings.json"});  // no temporary file left behind
}

TEST_F(AppSettingsFile, SettingsDestroyedDuringASaveLetItFinishUntouched) {
  // Held by pointer so that the test can destroy the object while its save is pending.
  auto settings = std::make_unique<AppSettings>(folder(), clock);
  runTask(settings->load());
  settings->setValues(someValues());
  QCoro::Task<bool> save = settings->save();
  settings.reset();  // the shell went while the write was running
  // The save must carry its own copy of what it writes and leave the destroyed object alone, yet
  // still report success.
  EXPECT_TRUE(runTask(std::move(save)));
  EXPECT_EQ(readFile(file()), AppSettings::serialize(someValues()));
}

TEST_F(AppSettingsFile, AFolderThatCannotBeMadeFailsSoftly) {
  // With a plain file at "data", the folder data/Corvanta cannot be created. Load and save then
  // return false instead of throwing, and the values in memory stay.
  writeFile(m_root.filePath(QStringLiteral("data")), "a file where the folder should be");
  AppSettings settings(folder(), clock);
  settings.setValues(someValues());
  EXPECT_FALSE(runTask(settings.load()));
  EXPECT_FALSE(runTask(settings.save()));
  EXPECT_EQ(settings.values(), someValues());
  EXPECT_FALSE(readStartMinimizedSetting(folder()));
}

// This reader works without an AppSettings object and has no way to report an error, so broken,
// truncated and empty texts give false, just like a switch that is off.
TEST_F(AppSettingsFile, ReadStartMinimizedIsTrueOnlyForTheLiteralTrue) {
  struct Case {
    QByteArray text;
    bool expected;
  };
  const Case cases[] = {
      {R"({"startMinimizedToTray":true})", true}, {R"({"startMinimizedToTray":"true"})", false},
      {R"({"startMinimizedToTray":1})", false},   {R"({"startMinimizedToTray":null})", false},
      {R"({"hasSeenOnboarding":true})", false},   {R"([{"startMinimizedToTray":true}])", false},
      {R"({"startMinimizedToTray":true)", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.constData());
    writeFile(file(), c.text);
    EXPECT_EQ(readStartMinimizedSetting(folder()), c.expected);
    // Reading must leave the file as it is, even when it is malformed.
    EXPECT_EQ(readFile(file()), c.text);
  }
}

TEST(AppSettingsLocation, TheDataFolderIsCreatedWhenTheFileIsAskedFor) {
  QTemporaryDir root;
  test::Environment env;
  // Points the data folder into the temporary one, so the user's own settings are not touched.
  env.set("APPDATA", QFile::encodeName(root.filePath(QStringLiteral("Roaming"))));
  const QString folder = root.filePath(QStringLiteral("Roaming/Corvanta"));
  EXPECT_EQ(test::slashes(appSettingsDir()), folder);
  // Asking for the folder's path only names it; asking for the file, as the reader below does,
  // creates the folder.
  EXPECT_FALSE(QDir(folder).exists());

  EXPECT_FALSE(readStartMinimizedSetting());  // no file
  EXPECT_TRUE(QDir(folder).exists());
  EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

  // Removed again to show that settingsFile() creates the folder by itself, without a read.
  QDir(folder).removeRecursively();
  EXPECT_EQ(test::slashes(settingsFile()), folder + QStringLiteral("/app_settings.json"));
  EXPECT_TRUE(QDir(folder).exists());

  writeFile(settingsFile(), R"({"startMinimizedToTray":true})");
  EXPECT_TRUE(readStartMinimizedSetting());
}

}  // namespace
}  // namespace corvanta
