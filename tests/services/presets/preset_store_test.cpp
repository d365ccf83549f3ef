/*
 * Checks how the list of presets is read from disk, changed and written back. The first tests turn
 * bytes into contents with contentsOfFile(), which also says whether the file should be kept
 * aside; the later ones drive live stores on a file in a temporary folder. A store loads
 * asynchronously, so those tests run whenLoaded() before they rely on its contents. A change to a
 * loaded store shows in memory at once and returns a task that ends with its write, after which
 * readFile() shows what reached the disk. A fake clock fixes the time that goes into the names of
 * kept-aside files and into new ids.
 */
#include "services/presets/preset_store.h"

#include "support/environment.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/json_corpus.h"
#include "support/platform.h"
#include "support/preset_printer.h"
#include "support/run_task.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvanta {
namespace {

using test::readFile;
using test::runTask;
using test::writeFile;
using Contents = PresetStore::Contents;
using Fields = TransferPreset::Fields;

// Compared byte for byte, so the order of the keys and the lack of white space count as well as
// the values. The preset named "Custom" has the id "default", which is the id the selection test
// uses.
const QByteArray firstRunFile =
    R"({"selectedPresetId":"basic","presets":[)"
    R"({"id":"basic","name":"Basic","duplicateAction":"rename","sortMode":"none",)"
    R"("baseDestinationPath":"","destinationSubfolderTemplate":"","includeExtensions":[],)"
    R"("excludeFolders":[],"autoStart":false,"isSystemPreset":true,"isEditable":false,)"
    R"("isDeletable":false},)"
    R"({"id":"default","name":"Custom","duplicateAction":"rename","sortMode":"none",)"
    R"("baseDestinationPath":"","destinationSubfolderTemplate":"","includeExtensions":[],)"
    R"("excludeFolders":[],"autoStart":false,"isSystemPreset":false,"isEditable":true,)"
    R"("isDeletable":true}]})";

// The other fields keep their defaults. That makes the result equal to a preset read from JSON
// that has just an id and a name, which is what many expectations here compare with.
TransferPreset custom(const char* id, const char* name = "Cards") {
  Fields fields;
  fields.id = QString::fromUtf8(id);
  fields.name = QString::fromUtf8(name);
  return TransferPreset(fields);
}

// Keeps order and repeated ids, so one comparison shows where a preset stands and whether a shared
// id was kept.
QStringList idsOf(const QList<TransferPreset>& presets) {
  QStringList ids;
  for (const TransferPreset& preset : presets) {
    ids.append(preset.id());
  }
  return ids;
}

}  // namespace
}  // namespace corvanta

namespace corvanta {
// gtest finds this by argument-dependent lookup, which searches the namespace of the type itself.
// That is why the unnamed namespace is closed before it and opened again after it. A failed
// comparison then shows both sides as JSON.
inline void PrintTo(const PresetStore::Contents& contents, std::ostream* os) {
  *os << PresetStore::serialize(contents).toStdString();
}
namespace {

// What a store holds when there is no file, or when the file's text cannot be parsed.
Contents seeded() {
  return {{TransferPreset::builtIn(), TransferPreset::seededCustom()}, QStringLiteral("basic")};
}

// What remains when the file is valid JSON but gives no presets. Custom is not seeded in that
// case, so someone who deleted it does not get it back.
Contents onlyBasic() {
  return {{TransferPreset::builtIn()}, QStringLiteral("basic")};
}

// nested(2) is "[[]]". The tests use a depth of 100,000, at which a parser that calls itself once
// per level without a limit would run out of stack.
QByteArray nested(int depth) {
  return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// A presets file with the given presets (as JSON texts) and selection (a JSON value).
QByteArray fileWith(const QByteArray& presets, const QByteArray& selected = "null") {
  // The selection is put in as raw JSON, so a text has to bring its own quotes, as in "\"b\"". An
  // empty first argument gives an empty array.
  return R"({"selectedPresetId":)" + selected + R"(,"presets":[)" + presets + "]}";
}

// The first-run rules, the in-place replacement of "basic", the selection repair and the dropping
// of presets without id, as loading applies them to a file's content.
TEST(PresetStoreReading, LoadingAFileFollowsTheLoadOrder) {
  const QByteArray a = R"({"id":"a","name":"A"})";
  const QByteArray b = R"({"id":"b","name":"B"})";
  struct Case {
    const char* name;
    std::optional<QByteArray> content;
    Contents expected;
    // Whether the file's bytes hold something that loading could not take over and that should be
    // kept under another name before the file is rewritten.
    bool keepAside;
  };
  // The cases follow four rules. No file gives the seeded list. Text that does not parse gives the
  // seeded list too, but is kept aside. JSON without an array under "presets" gives only Basic and
  // is kept aside. With an array, the entries are repaired and nothing is kept. Cutting 3 bytes
  // removes the closing brackets of the preset, the array and the object. The NUL case passes its
  // length, 15, because a plain literal would end at the NUL and test a truncated text instead.
  const Case cases[] = {
      {"no file: seeded", std::nullopt, seeded(), false},
      {"empty presets, no selection: only Basic", R"({"presets":[]})", onlyBasic(), false},
      {"empty presets, unknown selection: only Basic", fileWith("", "\"x\""), onlyBasic(), false},
      {"stored basic replaced in place, selection kept",
       fileWith(a + R"(,{"id":"basic","name":"Mine","sortMode":"mirror","isEditable":true},)" + b,
                "\"b\""),
       {{custom("a", "A"), TransferPreset::builtIn(), custom("b", "B")}, QStringLiteral("b")},
       false},
      {"missing basic put in front; a stored selection stays",
       fileWith(a + "," + b, "\"b\""),
       {{TransferPreset::builtIn(), custom("a", "A"), custom("b", "B")}, QStringLiteral("b")},
       false},
      {"unknown selection repaired to the first preset",
       fileWith(a + R"(,{"id":"basic"})", "\"gone\""),
       {{custom("a", "A"), TransferPreset::builtIn()}, QStringLiteral("a")},
       false},
      {"a number as the selection in text form",
       fileWith(R"({"id":1741168800000,"name":"A"})", "1741168800000"),
       {{TransferPreset::builtIn(), custom("1741168800000", "A")}, QStringLiteral("1741168800000")},
       false},
      {"presets without id dropped, elements that are no objects ignored",
       fileWith(R"({"name":"no id"},{"id":""},{"id":null},null,1,"a",[],true,)" + a, "\"a\""),
       {{TransferPreset::builtIn(), custom("a", "A")}, QStringLiteral("a")},
       false},
      {"a shared id kept twice; no selection gives the first preset",
       fileWith(a + "," + a + R"(,{"id":"basic"})"),
       {{custom("a", "A"), custom("a", "A"), TransferPreset::builtIn()}, QStringLiteral("a")},
       false},
      {"an existing file is not topped up with Custom", fileWith(R"({"id":"basic"})", "\"basic\""),
       onlyBasic(), false},
      {"no presets key: only Basic, kept aside", R"({"selectedPresetId":"a"})", onlyBasic(), true},
      {"presets not an array: only Basic, kept aside", R"({"presets":{"a":{"id":"a"}}})",
       onlyBasic(), true},
      {"a top-level array: only Basic, kept aside", "[" + a + "]", onlyBasic(), true},
      {"a top-level string: only Basic, kept aside", R"("presets")", onlyBasic(), true},
      {"not JSON: seeded, kept aside", "presets = basic", seeded(), true},
      {"empty file: seeded, kept aside", "", seeded(), true},
      {"truncated: seeded, kept aside", fileWith(a).chopped(3), seeded(), true},
      {"not UTF-8: seeded, kept aside",
       fileWith(R"({"id":"a","name":")"
                "\xff\xfe"
                R"("})"),
       seeded(), true},
      {"NUL byte: seeded, kept aside", QByteArray("{\"presets\":[]\0}", 15), seeded(), true},
      {"100,000 deep: seeded, kept aside", R"({"presets":)" + nested(100000) + "}", seeded(), true},
      {"100,000 deep inside a preset: seeded, kept aside",
       fileWith(R"({"id":"a","name":)" + nested(100000) + "}"), seeded(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from the opposite of the expected value makes the test fail if the function leaves
    // the flag unset.
    bool keepAside = !c.keepAside;
    EXPECT_EQ(PresetStore::contentsOfFile(c.content, &keepAside), c.expected);
    EXPECT_EQ(keepAside, c.keepAside);
  }
}

TEST(PresetStoreReading, ElementsOfEveryWrongTypeReadByTheRules) {
  // A name or path of another type is taken as its JSON text, so ["n"] and 5 become texts, while
  // null gives an empty one. Enum names are matched with their case: "RENAME" and "ByDate" fall
  // back to the defaults. Extensions given as a text instead of an array are ignored. The
  // selection is an array, matches no id and is repaired to the first preset.
  const QByteArray text = fileWith(
      R"({"id":"x","name":["n"],"duplicateAction":"RENAME","sortMode":"ByDate",)"
      R"("baseDestinationPath":5,"destinationSubfolderTemplate":null,"includeExtensions":".jpg",)"
      R"("excludeFolders":[null,2,{"a":[]}],"autoStart":"true","isSystemPreset":"true",)"
      R"("isEditable":"true","isDeletable":0,"unknown":{}})",
      "[\"x\"]");
  // The fields not set below are expected at their defaults, among them the sort mode and the
  // extensions.
  Fields fields;
  fields.id = QStringLiteral("x");
  fields.name = QStringLiteral("[\"n\"]");
  fields.baseDestinationPath = QStringLiteral("5");
  fields.excludeFolders = {QStringLiteral("null"), QStringLiteral("2"),
                           QStringLiteral("{\"a\":[]}")};
  // These two flags default to true when their keys are missing, but a value that is not a JSON
  // true, such as "true" or 0, reads as false. A damaged flag therefore locks a preset and does
  // not open it.
  fields.isEditable = false;
  fields.isDeletable = false;
  const Contents expected{{TransferPreset::builtIn(), TransferPreset(fields)},
                          QStringLiteral("basic")};
  EXPECT_EQ(PresetStore::contentsOfFile(text), expected);
}

// Every file of the public JSON test suite as a presets file: no crash, and the store's invariants.
TEST(PresetStoreReading, TheJsonTestSuiteNeverBreaksTheStore) {
  const QString corpus = test::jsonTestSuiteFolder();
  if (!QDir(corpus).exists()) {
    GTEST_SKIP() << test::jsonTestSuiteMissing();
  }
  // Counted so that a corpus folder that exists but is empty or cut short fails at the end instead
  // of passing without a check.
  int files = 0;
  for (QDirIterator it(corpus, {QStringLiteral("*.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    const QString name = QFileInfo(path).fileName();
    SCOPED_TRACE(qPrintable(name));
    ++files;
    // Each text is tried in three places: as the whole file, between the brackets of the presets
    // array, and as the name of a preset. The last two reach the code that reads presets with
    // input that is valid on its own.
    for (const QByteArray& content : {readFile(path), fileWith(readFile(path)),
                                      fileWith(R"({"id":"a","name":)" + readFile(path) + "}")}) {
      bool keepAside = false;
      const Contents contents = PresetStore::contentsOfFile(content, &keepAside);
      ASSERT_FALSE(contents.presets.isEmpty());
      EXPECT_TRUE(idsOf(contents.presets).contains(QStringLiteral("basic")));
      // Fatal because the optional is dereferenced on the next line.
      ASSERT_TRUE(contents.selectedPresetId.has_value());
      EXPECT_TRUE(idsOf(contents.presets).contains(*contents.selectedPresetId));
    }
    // In this suite the prefix n_ marks texts that a parser must reject, so the exact result is
    // known. For the others a parser may accept the text or has to, and just the invariants above
    // are checked.
    if (name.startsWith(QStringLiteral("n_"))) {
      bool keepAside = false;
      EXPECT_EQ(PresetStore::contentsOfFile(readFile(path), &keepAside), seeded());
      EXPECT_TRUE(keepAside);
    }
  }
  EXPECT_GT(files, 300);
}

class PresetStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    // This time gives the suffix 20250305-140509 of a kept-aside file.
    clock.setLocal(QDateTime(QDate(2025, 3, 5), QTime(14, 5, 9)));
  }

  // Not created in SetUp. Neither "data" nor "Corvanta" exists at first, so a store has to create
  // both before it can write.
  QString folder() const { return m_root.filePath(QStringLiteral("data/Corvanta")); }
  QString file() const { return folder() + QStringLiteral("/presets.json"); }
  // Lists files and not folders, so a folder that was moved aside does not show up here.
  QStringList entries() const { return QDir(folder()).entryList(QDir::Files); }

  // A store on the test's file, its load and first write ended.
  PresetStore& loadedStore() {
    // A second call replaces the store, and a reference from an earlier call is then no longer
    // valid. HostileFilesAreKeptAsideAndReplaced takes a new reference on each turn for this
    // reason.
    m_store = std::make_unique<PresetStore>(PresetStore::Options{file(), &clock});
    runTask(m_store->whenLoaded());
    return *m_store;
  }

  // Whether an operation changed nothing: no notification, and no write (the file, removed
  // first, is not written again).
  template <typename Operation>
  void expectNoChange(PresetStore& store, Operation operation) {
    const QList<TransferPreset> before = store.presets();
    const std::optional<QString> selected = store.selectedPresetId();
    // Comparing the file's bytes would miss a write of the same content; a file that comes back
    // cannot be missed. The file stays gone afterwards, so a test that calls this helper several
    // times has none on disk between the calls.
    QFile::remove(file());
    int changes = 0;
    const auto connection = QObject::connect(&store, &PresetStore::changed, [&] { ++changes; });
    // The task is run to its end, so that a write still under way would have produced the file
    // before the checks.
    runTask(operation());
    // The handler refers to the local counter, which is gone once this function returns, while the
    // store lives on and may notify again.
    QObject::disconnect(connection);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(store.presets(), before);
    EXPECT_EQ(store.selectedPresetId(), selected);
  }

  QTemporaryDir m_root;
  test::FakeClock clock;
  // Declared last and so destroyed first, while the clock it points to and the folder with its
  // file still exist.
  std::unique_ptr<PresetStore> m_store;
};

TEST_F(PresetStoreTest, FirstRunSeedsBasicAndCustomAndWritesThem) {
  PresetStore store(PresetStore::Options{file(), &clock});
  // The constructor delivers nothing yet. Until the load ends the store has no presets and no
  // selection, not even Basic.
  EXPECT_TRUE(store.presets().isEmpty());
  EXPECT_FALSE(store.selectedPresetId().has_value());
  EXPECT_FALSE(store.selectedPreset().has_value());
  int changes = 0;
  QObject::connect(&store, &PresetStore::changed, [&] { ++changes; });
  runTask(store.whenLoaded());
  // List and selection arrive together, with a single notification.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(readFile(file()), firstRunFile);  // the folder is created with its parents
  EXPECT_EQ(store.presets(), seeded().presets);
  EXPECT_EQ(store.selectedPreset(), TransferPreset::builtIn());
  EXPECT_EQ(entries(), QStringList{QStringLiteral("presets.json")});
}

TEST_F(PresetStoreTest, EveryLoadRewritesTheFileNormalized) {
  // The added line break also has to be gone afterwards, since the file is compared as a whole
  // with the store's own form.
  writeFile(file(), fileWith(R"({"id":"basic","name":"Mine","extra":1},)"
                             R"({"name":"no id"},{"id":"a","name":"A","sortMode":"byDate"})",
                             "\"gone\"") +
                        "\n");
  PresetStore& store = loadedStore();
  // The fields are copied out, changed and made into a new preset. "byDate" is accepted here
  // because its case is exact, unlike "ByDate" in the test of wrong types.
  Fields a = custom("a", "A").fields();
  a.sortMode = SortMode::byDate;
  const Contents expected{{TransferPreset::builtIn(), TransferPreset(a)}, QStringLiteral("basic")};
  // "basic" restored, the preset without id dropped, the unknown key gone, the selection repaired.
  EXPECT_EQ(readFile(file()).toStdString(), R"({"selectedPresetId":"basic","presets":[)" +
                                                TransferPreset::builtIn().toJson().dump() + "," +
                                                TransferPreset(a).toJson().dump() + "]}");
  EXPECT_EQ(store.presets(), expected.presets);
  EXPECT_EQ(store.selectedPresetId(), expected.selectedPresetId);
  EXPECT_EQ(entries(), QStringList{QStringLiteral("presets.json")});  // nothing kept aside
}

TEST_F(PresetStoreTest, HostileFilesAreKeptAsideAndReplaced) {
  // The two invalid byte sequences and the deep nesting do not parse and lead to the seeded list.
  // The top-level array and the text under "presets" are valid JSON of the wrong shape and lead to
  // only Basic.
  const QByteArray hostile[] = {
      "\x89PNG\r\n\x1a\n not presets",
      "{\"presets\":[{\"id\":\"a\",\"name\":\"\xc0\xaf\"}]}",
      "[{\"id\":\"a\"}]",
      R"({"presets":"basic"})",
      R"({"presets":)" + nested(100000) + "}",
  };
  for (const QByteArray& content : hostile) {
    // Shortened because the last content is more than 200,000 bytes long.
    SCOPED_TRACE(content.left(40).toStdString());
    // The clock stands still, so each turn would use the same kept-aside name. Clearing the folder
    // also makes the count of two entries below hold on every turn.
    QDir(folder()).removeRecursively();
    writeFile(file(), content);
    bool keepAside = false;
    // The expected contents come from the function tested above, so this test is about the files:
    // the original bytes kept, and the normalized list in their place.
    const Contents expected = PresetStore::contentsOfFile(content, &keepAside);
    ASSERT_TRUE(keepAside);
    PresetStore& store = loadedStore();
    EXPECT_EQ(store.presets(), expected.presets);
    EXPECT_EQ(store.selectedPresetId(), expected.selectedPresetId);
    EXPECT_EQ(readFile(file()), PresetStore::serialize(expected));
    EXPECT_EQ(readFile(file() + QStringLiteral(".unreadable-20250305-140509")), content);
    EXPECT_EQ(entries().size(), 2);
  }
}

TEST_F(PresetStoreTest, AFileThatCannotBeReadGivesTheSeededDefaultsAndIsMovedAside) {
  // A folder where the file belongs: it exists but cannot be read, so it cannot be copied either.
  QDir().mkpath(file() + QStringLiteral("/inside"));
  EXPECT_EQ(PresetStore::readFile(file()), seeded());
  PresetStore& store = loadedStore();
  EXPECT_EQ(store.presets(), seeded().presets);
  EXPECT_EQ(store.selectedPresetId(), seeded().selectedPresetId);
  // Kept whole under another name, and the store's file written in its place.
  EXPECT_TRUE(QFileInfo(file() + QStringLiteral(".unreadable-20250305-140509/inside")).isDir());
  // Writing here is possible just because the folder was moved out of the way first.
  EXPECT_EQ(readFile(file()), PresetStore::serialize(seeded()));
}

TEST_F(PresetStoreTest, ReadFileNeverWrites) {
  EXPECT_EQ(PresetStore::readFile(file()), seeded());
  // Even the folder is not created, although a store's load would create it.
  EXPECT_FALSE(QDir(folder()).exists());
  const QByteArray content = fileWith(R"({"id":"a","name":"A","extra":1})", "\"zz\"");
  writeFile(file(), content);
  // The result is repaired in memory, with Basic in front and the unknown selection replaced,
  // while the file keeps its bytes.
  EXPECT_EQ(PresetStore::readFile(file()),
            (Contents{{TransferPreset::builtIn(), custom("a", "A")}, QStringLiteral("basic")}));
  writeFile(file(), "not json");
  EXPECT_EQ(PresetStore::readFile(file()), seeded());
  EXPECT_EQ(readFile(file()), "not json");
  // The unreadable text was not kept aside either. That is done by a store's load and not by this
  // function.
  EXPECT_EQ(entries(), QStringList{QStringLiteral("presets.json")});
}

TEST_F(PresetStoreTest, TheDefaultFileLiesInTheApplicationDataFolder) {
  test::Environment environment;
  // Removed so that the path can come from LOCALAPPDATA alone, which points into the test's
  // folder.
  environment.unset("APPDATA");
  environment.set("LOCALAPPDATA", QFile::encodeName(m_root.path()));
  EXPECT_EQ(test::slashes(PresetStore::defaultFilePath()),
            m_root.path() + QStringLiteral("/Corvanta/presets.json"));
  // Asking for the path creates nothing on disk.
  EXPECT_FALSE(QDir(m_root.filePath(QStringLiteral("Corvanta"))).exists());
}

TEST_F(PresetStoreTest, SelectionIsVisibleBeforeItsWriteCompletes) {
  PresetStore& store = loadedStore();
  int changes = 0;
  QObject::connect(&store, &PresetStore::changed, [&] { ++changes; });
  // The task is held and not run, so the checks that follow see the store before the event loop
  // has had a chance to finish the write.
  QCoro::Task<void> write = store.selectPreset(QStringLiteral("default"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(store.selectedPresetId(), QStringLiteral("default"));
  EXPECT_EQ(store.selectedPreset(), TransferPreset::seededCustom());
  EXPECT_FALSE(write.isReady());
  // A QCoro task can be moved but not copied, so it is handed over to be run to its end.
  runTask(std::move(write));
  EXPECT_TRUE(readFile(file()).startsWith(R"({"selectedPresetId":"default","presets":[)"));
}

TEST_F(PresetStoreTest, SelectingNothingOrAnUnknownIdChangesNothing) {
  PresetStore& store = loadedStore();
  // An empty id does not clear the selection; it is ignored like an unknown one.
  expectNoChange(store, [&] { return store.selectPreset(std::nullopt); });
  expectNoChange(store, [&] { return store.selectPreset(QStringLiteral("nope")); });
  // "Basic" is the preset's name. Its id is "basic", and ids are compared with their case.
  expectNoChange(store, [&] { return store.selectPreset(QStringLiteral("Basic")); });
}

TEST_F(PresetStoreTest, AddAppendsWithoutSelecting) {
  PresetStore& store = loadedStore();
  const QList<TransferPreset> before = store.presets();
  runTask(store.addPreset(custom("basic", "Same id")));  // ids are not checked
  runTask(store.addPreset(custom("1741183509000")));
  EXPECT_EQ(idsOf(store.presets()), (QStringList{"basic", "default", "basic", "1741183509000"}));
  EXPECT_EQ(store.selectedPresetId(), QStringLiteral("basic"));
  EXPECT_EQ(store.selectedPreset(), TransferPreset::builtIn());  // the first "basic" counts
  EXPECT_EQ(PresetStore::readFile(file()).presets, store.presets());
}

TEST_F(PresetStoreTest, UpdateReplacesInPlaceAndNeverAdds) {
  // The file has no "basic", so loading puts it in front and shifts the rest by one: "sys" is at
  // index 2 and the second "a" at index 4.
  writeFile(file(), fileWith(R"({"id":"a","name":"A"},{"id":"sys","isSystemPreset":true},)"
                             R"({"id":"b","name":"B"},{"id":"a","name":"second a"})",
                             "\"b\""));
  PresetStore& store = loadedStore();
  Fields changed = custom("a", "Renamed").fields();
  changed.sortMode = SortMode::mirror;
  changed.includeExtensions = {QStringLiteral(".cr3")};
  // With these flags the preset replaces one that may be edited by one that may not, and the
  // refused update of "a" at the end depends on that.
  changed.isSystemPreset = true;
  changed.isEditable = false;
  changed.isDeletable = false;
  runTask(store.updatePreset(TransferPreset(changed)));
  EXPECT_EQ(idsOf(store.presets()), (QStringList{"basic", "a", "sys", "b", "a"}));
  EXPECT_EQ(store.presets()[1], TransferPreset(changed));  // all fields, the flags included
  // With a shared id just the first match is replaced.
  EXPECT_EQ(store.presets()[4].name(), QStringLiteral("second a"));
  EXPECT_EQ(store.selectedPresetId(), QStringLiteral("b"));
  EXPECT_EQ(PresetStore::readFile(file()).presets, store.presets());

  // A system preset that is editable can be changed; "basic" and a non-editable one cannot.
  runTask(store.updatePreset(custom("sys", "Changed")));
  EXPECT_EQ(store.presets()[2].name(), QStringLiteral("Changed"));
  expectNoChange(store, [&] { return store.updatePreset(custom("basic", "Mine")); });
  // Refused because the first "a" has been locked above. The second "a" could still be edited, but
  // is not tried in its place.
  expectNoChange(store, [&] { return store.updatePreset(custom("a", "Again")); });
  expectNoChange(store, [&] { return store.updatePreset(custom("zz", "New")); });
}

TEST_F(PresetStoreTest, DeleteRemovesEveryPresetWithTheIdAndRepairsTheSelection) {
  // Missing flags count as deletable and editable, so "a" and "b" can be deleted, while "keep" and
  // "sys" each carry one reason against it.
  writeFile(file(),
            fileWith(R"({"id":"a"},{"id":"b"},{"id":"a","name":"second a"},)"
                     R"({"id":"keep","isDeletable":false},{"id":"sys","isSystemPreset":true})",
                     "\"b\""));
  PresetStore& store = loadedStore();
  EXPECT_EQ(idsOf(store.presets()), (QStringList{"basic", "a", "b", "a", "keep", "sys"}));

  runTask(store.deletePreset(QStringLiteral("a")));  // not selected: the selection stays
  EXPECT_EQ(idsOf(store.presets()), (QStringList{"basic", "b", "keep", "sys"}));
  EXPECT_EQ(store.selectedPresetId(), QStringLiteral("b"));

  // The selection cannot point to an id that is gone, so it moves to the first in the list, here
  // "basic".
  runTask(store.deletePreset(QStringLiteral("b")));  // selected: the first preset is selected
  EXPECT_EQ(idsOf(store.presets()), (QStringList{"basic", "keep", "sys"}));
  EXPECT_EQ(store.selectedPresetId(), QStringLiteral("basic"));
  EXPECT_EQ(PresetStore::readFile(file()), (Contents{store.presets(), QStringLiteral("basic")}));

  // The four refusals have different reasons: the built-in id, the flag isDeletable set to false,
  // a system preset, and an id that is not in the list. A system preset is refused here even
  // though it may be edited.
  expectNoChange(store, [&] { return store.deletePreset(QStringLiteral("basic")); });
  expectNoChange(store, [&] { return store.deletePreset(QStringLiteral("keep")); });
  expectNoChange(store, [&] { return store.deletePreset(QStringLiteral("sys")); });
  expectNoChange(store, [&] { return store.deletePreset(QStringLiteral("nope")); });
}

TEST_F(PresetStoreTest, DeletingTheSelectionSelectsTheFirstEvenWhenBasicIsFurtherDown) {
  // Here "basic" is in the file and keeps its place in the middle, so being first and being Basic
  // are two different things.
  writeFile(file(), fileWith(R"({"id":"a"},{"id":"basic"},{"id":"b"})", "\"b\""));
  PresetStore& store = loadedStore();
  runTask(store.deletePreset(QStringLiteral("b")));
  EXPECT_EQ(idsOf(store.presets()), (QStringList{"a", "basic"}));
  EXPECT_EQ(store.selectedPresetId(), QStringLiteral("a"));
  runTask(store.deletePreset(QStringLiteral("a")));
  EXPECT_EQ(PresetStore::readFile(file()), onlyBasic());
}

TEST_F(PresetStoreTest, QuickChangesEndWithTheLatestStateInTheFile) {
  PresetStore& store = loadedStore();
  // The tasks are collected and not awaited one by one, so 41 changes are made before the test
  // waits for the first write.
  std::vector<QCoro::Task<void>> writes;
  for (int i = 0; i < 20; ++i) {
    writes.push_back(store.addPreset(custom(QByteArray::number(i).constData())));
    // Selecting right after adding works because the new preset is in the list before its write
    // has ended.
    writes.push_back(store.selectPreset(QString::number(i)));
  }
  // The last selection is "19", so deleting "7" leaves it alone.
  writes.push_back(store.deletePreset(QStringLiteral("7")));
  for (QCoro::Task<void>& write : writes) {
    runTask(std::move(write));
  }
  // Two seeded presets and twenty added ones, less the deleted one.
  EXPECT_EQ(store.presets().size(), 21);
  EXPECT_EQ(PresetStore::readFile(file()), (Contents{store.presets(), QStringLiteral("19")}));
}

TEST_F(PresetStoreTest, ChangesBeforeTheLoadEndsNeverOverwriteTheUnreadFile) {
  const QByteArray content = fileWith(R"({"id":"a","name":"A"})", "\"a\"");
  writeFile(file(), content);
  PresetStore store(PresetStore::Options{file(), &clock});
  // The store does not know the file's contents yet, and writing its own list now would destroy
  // them.
  runTask(store.addPreset(custom("early")));  // completes without a write
  EXPECT_EQ(readFile(file()), content);
  runTask(store.whenLoaded());
  // The loaded list replaces what was there, so "early" is gone and not merged in.
  EXPECT_EQ(store.presets(), (QList<TransferPreset>{TransferPreset::builtIn(), custom("a", "A")}));
  EXPECT_EQ(store.selectedPresetId(), QStringLiteral("a"));
}

TEST_F(PresetStoreTest, AFailedWriteKeepsTheChangeInMemory) {
  // A file named "data" keeps the folder below it from being created, so the first write after
  // loading fails like the later ones. The tasks still end, and the test can go on.
  writeFile(m_root.filePath(QStringLiteral("data")), "a file where the folder belongs");
  PresetStore& store = loadedStore();
  EXPECT_EQ(store.presets(), seeded().presets);
  runTask(store.addPreset(custom("a")));
  runTask(store.selectPreset(QStringLiteral("a")));
  EXPECT_EQ(idsOf(store.presets()), (QStringList{"basic", "default", "a"}));
  EXPECT_EQ(store.selectedPresetId(), QStringLiteral("a"));
}

TEST_F(PresetStoreTest, NewIdsAreTheCreationTimeAndUnique) {
  PresetStore& store = loadedStore();
  const qint64 now = clock.nowMilliseconds();
  EXPECT_EQ(store.newPresetId(), QString::number(now));
  EXPECT_EQ(store.newPresetId(), QString::number(now + 1));  // same millisecond
  // Puts now + 2 in the list, the number that would come next, so the following call has to step
  // over it.
  runTask(store.addPreset(custom(QByteArray::number(now + 2).constData())));
  EXPECT_EQ(store.newPresetId(), QString::number(now + 3));  // an id in the list is skipped
  // The clock counts in microseconds, and 60,000,000 of them are the 60,000 milliseconds expected
  // below. Once time has passed the last id given out, the id is the plain time again.
  clock.wallUs += 60'000'000;
  EXPECT_EQ(store.newPresetId(), QString::number(now + 60'000));
}

TEST_F(PresetStoreTest, AStoreGoneBeforeItsLoadEndsIsLeftAlone) {
  writeFile(file(), fileWith(R"({"id":"a"})"));
  auto store = std::make_unique<PresetStore>(PresetStore::Options{file(), &clock});
  // No event loop has run since the constructor, so the load cannot have delivered its result yet.
  store.reset();
  // Runs the event loop for a while, so that work left behind by the store would get its chance to
  // write.
  QTest::qWait(200);
  // A completed load would have added "basic" and repaired the selection, so unchanged bytes show
  // that nothing was written.
  EXPECT_EQ(readFile(file()), fileWith(R"({"id":"a"})"));
}

}  // namespace
}  // namespace corvanta
