// Camera cards turned into imports by the card import flow: the automatic path with a remembered
// preset, and the "SD card detected" dialog, driven through the running app's real card watcher
// over roots the test lists.

#include "app/card_import_flow.h"
#include "models/amount_text.h"
#include "services/cards/sd_card_watcher.h"
#include "services/presets/preset_store.h"
#include "services/settings/app_settings.h"
#include "services/transfer/transfer_engine.h"
#include "support/accessibility.h"
#include "support/app_fixture.h"
#include "support/platform.h"
#include "support/run_task.h"
#include "ui/card_import/card_detected_dialog.h"
#include "ui/dialogs/job_code_dialog.h"
#include "ui/presets/manage_presets_dialog.h"
#include "ui/transfer_card/transfer_card.h"
#include "ui/widgets/small_chip_button.h"
#include "ui/widgets/toast.h"

#include <QAccessible>
#include "ui/card_preview/card_preview_dialog.h"
#include "ui/card_preview/thumbnail_grid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::readFile;
using test::spin;
using test::waitUntil;
using test::writeFile;

// The media roots the test has "inserted", shared with the watcher's lister.
class ListedRoots final : public MediaRootLister {
public:
  // The pointer is moved in, not the list, so lister and fixture look at the same strings: what a
  // test appends or clears is what the next poll finds.
  explicit ListedRoots(std::shared_ptr<QStringList> roots) : m_roots(std::move(roots)) {}
  QCoro::Task<QStringList> listMediaRoots() override {
    // Without this copy the shared list itself would be emptied by the return, and the next poll
    // would see all inserted cards as pulled out.
    QStringList roots = *m_roots;  // QCoro's co_return moves from an lvalue it is given
    co_return roots;
  }

private:
  // Owned jointly with the fixture, so the list lives on for as long as either side still needs
  // it.
  std::shared_ptr<QStringList> m_roots;
};

// The presets: "Basic" (no destination), "Holiday" (a base and a per-card subfolder),
// "Unsaved" (no destination yet); "Holiday" selected in the store.
const char* const presetsJson = R"({"selectedPresetId":"holiday","presets":[
  {"id":"basic","name":"Basic"},
  {"id":"holiday","name":"Holiday","duplicateAction":"skip","sortMode":"byDate",
   "baseDestinationPath":" %1 ","destinationSubfolderTemplate":"{SOURCE_NAME}",
   "includeExtensions":[".jpg"],"excludeFolders":["thumbs"],"autoStart":%2},
  {"id":"unsaved","name":"Unsaved","baseDestinationPath":"   "}]})";

// Each test follows one order: lay out the presets and card folders on disk, call start(), then
// insert() cards, and look at the dialog, the engine's jobs, the toast or the settings file. The
// app is the real one over faked services, so the flow under test is reached through
// shell().cardImport().
class CardImportFlowTest : public test::AppFixture {
protected:
  // The base class comes first because m_root and dataFolder() are used right after it. A presets
  // file is written for each test here; a test that needs another one overwrites it before
  // start().
  void SetUp() override {
    AppFixture::SetUp();
    pictures = m_root.filePath(QStringLiteral("Pictures"));
    writePresets(false);
  }

  // The base path is stored with a blank on either side, so the destinations the tests expect
  // without blanks also check that the path is trimmed. The two-argument arg() fills both places
  // in one pass, so a "%2" that happened to be in the folder's path would not be replaced.
  void writePresets(bool holidayAutoStart) {
    writeFile(
        dataFolder() + QStringLiteral("/presets.json"),
        QString::fromUtf8(presetsJson)
            .arg(pictures, holidayAutoStart ? QStringLiteral("true") : QStringLiteral("false"))
            .toUtf8());
  }

  // Starts the app with the settings file given, its watcher polling the test's roots.
  void start(const QByteArray& settings) {
    // The settings must be on disk before MyApp is made, since the tests count on the app coming
    // up with them already in force.
    writeSettings(settings);
    ShellServices services = m_fakes.services(dataFolder());
    // The lambda keeps its own shared pointer, so a lister can be made at whatever moment the app
    // asks for one, and each one made reads the same list.
    services.makeMediaRootLister = [roots = m_roots] {
      return std::make_unique<ListedRoots>(roots);
    };
    const StartupOptions options = StartupOptions::read({QStringLiteral("corvanta")}, dataFolder());
    m_app = std::make_unique<MyApp>(options, std::move(services));
    m_app->start();
    finishStartup();
    // A card that came before the presets were loaded would find none to choose from, and the
    // tests would then depend on timing. The ASSERT macros leave with a plain return, which is why
    // this helper returns void.
    ASSERT_TRUE(waitUntil([this] { return m_app->presets().isLoaded(); }));
    ASSERT_TRUE(shell().cardWatcher().isActive());
  }

  // A card folder with the given top-level folders and a photo in each.
  QString makeCard(const QString& name, const QStringList& folders) {
    // Cards live under "media" and pictures under "Pictures", so a source and its destination
    // share no folder below m_root.
    const QString root = m_root.filePath(QStringLiteral("media/") + name);
    // The root is made on its own so that a card with an empty folder list exists as well.
    QDir().mkpath(root);
    for (const QString& folder : folders) {
      // The extension is in capitals while the "Holiday" filter says ".jpg": the tests that import
      // or count these files also rely on the filter ignoring case.
      writeFile(root + u'/' + folder + QStringLiteral("/IMG_0001.JPG"), "photo");
    }
    return root;
  }

  // The cards appear as roots and the watcher polls once; then the flow runs until the dialog
  // is up, or the jobs have been added, or a moment has passed.
  void insert(const QStringList& cardRoots, qsizetype jobsAfter = -1) {
    *m_roots << cardRoots;
    // The poll is run to its end here instead of waiting for the watcher's own timer. Cards from
    // earlier calls stay in the list and are not reported again, so one call stands for just the
    // new cards.
    test::runTask(shell().cardWatcher().poll());
    if (jobsAfter >= 0) {
      // jobsAfter is the engine's total, not the number added by this call: a third card after two
      // imports is awaited with 3. Left at -1, the call waits for the dialog instead, and returns
      // at once if one is already open.
      ASSERT_TRUE(waitUntil([&] { return jobs().size() == jobsAfter; }));
    } else if (!waitUntil([this] { return dialog() != nullptr; }, 300)) {
      // Reached when no dialog came up in time. The extra turn of the event loop gives a late
      // dialog or job the chance to appear before a test states that there is none.
      spin(50);
    }
  }

  // Asked of the flow afresh on each call, so it turns to nullptr once the dialog has gone. Tests
  // that close the dialog compare this result and do not keep the old pointer.
  CardDetectedDialog* dialog() { return shell().cardImport().dialog(); }
  TransferEngine& engine() { return m_app->engine(); }
  QList<std::shared_ptr<const TransferJob>> jobs() { return engine().jobs(); }
  // Reads the file on disk, so it tells what was really saved, where shell().settings() tells what
  // the app holds in memory. A file that cannot be parsed gives the default values instead of
  // failing here.
  AppSettings::Values savedSettings() {
    return AppSettings::parse(readFile(settingsPath())).value_or(AppSettings::Values());
  }

  // The base destination of "Holiday", put into the presets file by writePresets() and by the
  // tests that write their own.
  QString pictures;
  std::shared_ptr<QStringList> m_roots = std::make_shared<QStringList>();
};

// A click on the check box's square, as a user ticks it.
void tick(QCheckBox* box) {
  // A click without a position lands in the middle of the widget, and in a check box stretched by
  // its layout that can be past the end of the text, where Qt takes no click. The square is at the
  // left edge, hence x = 8.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Three things together make the import automatic: the preset is remembered, the automatic start
// is on, and the id names a preset with a destination. Other tests break one of them and get the
// dialog.
const QByteArray remembered =
    R"({"hasSeenOnboarding":true,"rememberSdPreset":true,"sdAutoStartNextTime":true,)"
    R"("sdPreferredPresetId":"holiday"})";

// ---- The automatic path ----

TEST_F(CardImportFlowTest, RememberedUsablePresetImportsWithoutDialogAndBringsTheWindowUp) {
  start(remembered);
  // Set through the running shell after the start, so the true expected in the request shows that
  // the setting is taken when the import is made.
  shell().setVerifyCopies(true);
  // Hidden first, or the visible window expected at the end would prove nothing.
  shell().hideWindow();
  // PRIVATE is listed before DCIM, so the source expected below shows that DCIM is picked by its
  // name and not for being first.
  const QString card =
      makeCard(QStringLiteral("EOS"), {QStringLiteral("PRIVATE"), QStringLiteral("DCIM")});
  insert({card}, 1);

  const TransferJob& job = *jobs()[0];
  EXPECT_EQ(test::slashes(job.request.source), card + QStringLiteral("/DCIM"));
  // {SOURCE_NAME} becomes the last folder of the source: for .../media/EOS/DCIM the result is
  // Pictures/DCIM, not Pictures/EOS.
  EXPECT_EQ(test::slashes(job.request.destination), pictures + QStringLiteral("/DCIM"));
  EXPECT_EQ(job.request.duplicateAction, DuplicateAction::skip);
  EXPECT_EQ(job.request.sortMode, SortMode::byDate);
  EXPECT_EQ(job.request.includeExtensions, QStringList{QStringLiteral(".jpg")});
  EXPECT_EQ(job.request.excludeFolders, QStringList{QStringLiteral("thumbs")});
  EXPECT_TRUE(job.request.verifyCopies);
  // The preset does not start on its own: the job only waits in the queue.
  EXPECT_EQ(job.status, TransferStatus::queued);
  // The status alone could be read just before a start; an idle runner shows that nothing has been
  // set going.
  EXPECT_FALSE(engine().isRunnerActive());
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_FALSE(shell().cardImport().dialogOpen());
  EXPECT_TRUE(window()->isVisible());
  // The toast carries the reasons for refusing an import, so after a good one it stays hidden.
  EXPECT_TRUE(shell().toast()->isHidden());
}

// Both ways a card can go, dialog and automatic import, are tried with a card that arrives once
// the shutdown has begun. The report is made by calling onCardDetected() directly, as a poll could
// not be timed to fall into that span.
TEST_F(CardImportFlowTest, ACardReportedDuringTheShutdownOpensNoDialogAndAddsNoJob) {
  struct Case {
    const char* name;
    const char* settings;
  };
  const Case cases[] = {{"the dialog's path", R"({"hasSeenOnboarding":true})"},
                        {"the remembered preset's path", remembered.constData()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.settings);
    const QString card = makeCard(QStringLiteral("card"), {QStringLiteral("DCIM")});
    m_app->shutdown();  // under way: it waits for the engine's last write
    // The window must still be there, otherwise the report would not fall within the shutdown and
    // the case would test nothing.
    ASSERT_NE(window(), nullptr);
    shell().cardImport().onCardDetected({card, QStringLiteral("Card detected on card")});
    // Checked straight after the call and again, for jobs, after a turn of the event loop, because
    // the flow may go on later than the call that began it.
    EXPECT_FALSE(shell().cardImport().dialogOpen());
    spin(50);
    EXPECT_TRUE(jobs().isEmpty());
    // Ends this round's app so that the next round can start a new one with its own settings.
    closeApp();
  }
}

TEST_F(CardImportFlowTest, AutomaticImportOfTheFullCardStartsWhenThePresetSaysSo) {
  // Rewritten before start(), replacing the file from SetUp(): only the autoStart of "Holiday"
  // differs.
  writePresets(true);
  start(R"({"hasSeenOnboarding":true,"rememberSdPreset":true,"sdAutoStartNextTime":true,)"
        R"("sdImportFullCard":true,"sdPreferredPresetId":"holiday"})");
  const QString first = makeCard(QStringLiteral("A"), {QStringLiteral("DCIM")});
  // This card has no DCIM. With the full card imported the source is the card's root, so its
  // folders make no difference to the choice.
  const QString second = makeCard(QStringLiteral("B"), {QStringLiteral("AVCHD")});
  insert({first, second}, 2);  // both in one poll: each is imported

  // Looked up by source, so the test does not depend on which of the two cards was queued first.
  QHash<QString, QString> destinations;
  for (const auto& job : jobs()) {
    destinations.insert(test::slashes(job->request.source), job->request.destination);
    EXPECT_FALSE(job->request.verifyCopies);
  }
  // With the root as source, {SOURCE_NAME} is the card's own folder: .../media/A goes to
  // Pictures/A and .../media/B to Pictures/B, so the two IMG_0001.JPG files do not meet.
  EXPECT_EQ(test::slashes(destinations.value(first)), pictures + QStringLiteral("/A"));
  EXPECT_EQ(test::slashes(destinations.value(second)), pictures + QStringLiteral("/B"));
  // No startJob() is called, so reaching completed shows that the preset's autoStart alone set
  // both jobs going.
  ASSERT_TRUE(waitUntil([this] {
    const auto all = jobs();
    return std::all_of(all.begin(), all.end(),
                       [](const auto& job) { return job->status == TransferStatus::completed; });
  }));
  for (const auto& job : jobs()) {
    // Each card holds a single photo that passes the ".jpg" filter, so 1 means that the file was
    // really copied and not skipped.
    EXPECT_EQ(job->copiedFiles, 1);
  }
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(CardImportFlowTest, DeletedPreferredPresetShowsTheDialogWithTheStoresSelection) {
  // The id matches none of the presets in the file, so the automatic path has nothing to import
  // with and falls back to asking.
  start(R"({"hasSeenOnboarding":true,"rememberSdPreset":true,"sdAutoStartNextTime":true,)"
        R"("sdPreferredPresetId":"deleted"})");
  shell().hideWindow();
  const QString card = makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")});
  insert({card});

  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(dialog()->isVisible());
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(shell().cardImport().dialogOpen());
  // "Holiday" comes from selectedPresetId in the presets file, the store's own selection, as the
  // remembered id leads nowhere.
  EXPECT_EQ(dialog()->presetList()->currentText(), QStringLiteral("Holiday"));
  // Both boxes still show the saved settings: losing the preset does not quietly switch
  // remembering off.
  EXPECT_TRUE(dialog()->rememberBox()->isChecked());
  EXPECT_TRUE(dialog()->autoStartBox()->isChecked());
  EXPECT_TRUE(dialog()->importButton()->isEnabled());
  EXPECT_TRUE(jobs().isEmpty());
}

TEST_F(CardImportFlowTest, PresetWithoutBaseOnTheAutomaticPathShowsTheDialogWithTheWarning) {
  // The base of "Unsaved" is three blanks, which has to count as no destination at all.
  start(R"({"hasSeenOnboarding":true,"rememberSdPreset":true,"sdAutoStartNextTime":true,)"
        R"("sdPreferredPresetId":"unsaved"})");
  insert({makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")})});

  ASSERT_NE(dialog(), nullptr);
  // Here the remembered preset does exist, so it is the one shown, not the store's "Holiday". That
  // is what lets the warning name it.
  EXPECT_EQ(dialog()->presetList()->currentText(), QStringLiteral("Unsaved"));
  EXPECT_TRUE(dialog()->warning()->isVisible());
  EXPECT_EQ(dialog()->warning()->text(),
            QStringLiteral("Unsaved does not have a saved destination yet. Set a base destination "
                           "in Manage Presets before using SD import."));
  EXPECT_FALSE(dialog()->importButton()->isEnabled());
  EXPECT_TRUE(jobs().isEmpty());

  // Picking a preset with a destination takes the warning away and allows the import.
  QTest::keyClick(dialog()->presetList(), Qt::Key_Up);
  // The list runs Basic, Holiday, Unsaved, so one step up from the third entry is the second.
  EXPECT_EQ(dialog()->presetList()->currentText(), QStringLiteral("Holiday"));
  EXPECT_FALSE(dialog()->warning()->isVisible());
  EXPECT_TRUE(dialog()->importButton()->isEnabled());
}

TEST_F(CardImportFlowTest, APresetWhoseBackupIsOnTheCardImportsNothingAndSaysWhy) {
  // The backup would go beside the camera folder imported, on the card itself.
  const QString card = makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")});
  // The backup path reads as if it were inside DCIM, but "DCIM/.." is the card's root, so it
  // stands for .../EOS/Backup. A comparison of the raw text with the source would be misled; the
  // path has to be resolved first. The base destination is fine, so the backup alone stops the
  // import.
  writeFile(dataFolder() + QStringLiteral("/presets.json"),
            QStringLiteral(R"({"selectedPresetId":"h","presets":[{"id":"h","name":"Holiday",)"
                           R"("baseDestinationPath":"%1","backupDestinationPath":"%2"}]})")
                .arg(pictures, card + QStringLiteral("/DCIM/../Backup"))
                .toUtf8());
  const QString message = QStringLiteral(
      "The backup folder of Holiday is on the card: a second copy there would be lost with it. "
      "Open Manage Presets and choose a backup folder on another drive.");
  start(R"({"hasSeenOnboarding":true,"rememberSdPreset":true,"sdAutoStartNextTime":true,)"
        R"("sdPreferredPresetId":"h"})");
  shell().hideWindow();
  insert({card});
  // The refusal comes some time after the poll, so the toast is waited for before its text is
  // read.
  ASSERT_TRUE(waitUntil([this] { return shell().toast()->isVisible(); }));
  EXPECT_EQ(shell().toast()->text(), message);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(jobs().isEmpty());
  // The refusal must come before any folder is made on the card.
  EXPECT_FALSE(QFileInfo::exists(card + QStringLiteral("/Backup")));
}

// The same refusal by way of the dialog. Here the backup is the card's root itself, with the
// imported DCIM folder inside it.
TEST_F(CardImportFlowTest, ImportNowWithABackupOnTheCardImportsNothingAndSaysWhy) {
  const QString card = makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")});
  writeFile(dataFolder() + QStringLiteral("/presets.json"),
            QStringLiteral(R"({"selectedPresetId":"h","presets":[{"id":"h","name":"Holiday",)"
                           R"("baseDestinationPath":"%1","backupDestinationPath":"%2"}]})")
                .arg(pictures, card)
                .toUtf8());
  start(R"({"hasSeenOnboarding":true})");
  insert({card});
  ASSERT_NE(dialog(), nullptr);
  // click() does nothing on a disabled button, so the steps below also show that a backup on the
  // card does not switch "Import now" off: the refusal comes after the press.
  dialog()->importButton()->click();
  // The dialog goes away on a refusal too, and the reason is left to the toast in the window.
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  ASSERT_TRUE(waitUntil([this] { return shell().toast()->isVisible(); }));
  EXPECT_TRUE(shell().toast()->text().startsWith(
      QStringLiteral("The backup folder of Holiday is on the card")));
  EXPECT_TRUE(jobs().isEmpty());
}

// ---- The dialog ----

TEST_F(CardImportFlowTest, DialogShowsTheCardLinesAndPresetsInStoredOrder) {
  start(R"({"hasSeenOnboarding":true})");
  const QString card = makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")});
  insert({card});

  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->title(), QStringLiteral("SD card detected"));
  // Labels are found by object name, so renaming "cardLabel" or "importRoot" in the dialog breaks
  // this test.
  const auto text = [this](const char* name) {
    return dialog()->findChild<QLabel*>(QString::fromLatin1(name))->text();
  };
  // It reads at a glance: the card's name and size, the one folder it will import, labelled; where
  // the card is mounted only on the title line's tooltip, not as another path line.
  EXPECT_EQ(text("cardLabel"),
            QStringLiteral("EOS \u00B7 ") + amount_text::size(QStorageInfo(card).bytesTotal()));
  EXPECT_EQ(dialog()->findChild<QLabel*>(QStringLiteral("cardLabel"))->toolTip(),
            QStringLiteral("Card detected on ") + card);
  EXPECT_EQ(text("importRoot"), QStringLiteral("Folder to import: ") + card + "/DCIM");
  QStringList paths;
  // Goes through the visible labels and keeps those whose text has the card's path in it. Tooltips
  // are not text, so only the "Folder to import" line may be found.
  for (const QLabel* line : dialog()->findChildren<QLabel*>()) {
    if (line->isVisible() && line->text().contains(card)) {
      paths << line->text();
    }
  }
  // On a failure the lines found are printed, which shows at once which label repeats the path.
  EXPECT_EQ(paths.size(), 1) << paths.join(u'|').toStdString();
  QStringList names;
  for (int i = 0; i < dialog()->presetList()->count(); ++i) {
    names << dialog()->presetList()->itemText(i);
  }
  EXPECT_EQ(names, (QStringList{"Basic", "Holiday", "Unsaved"}));
  EXPECT_EQ(dialog()->presetList()->currentText(), QStringLiteral("Holiday"));
  EXPECT_FALSE(dialog()->warning()->isVisible());
  EXPECT_EQ(dialog()->rememberBox()->text(), QStringLiteral("Remember this preset for SD cards"));
  EXPECT_EQ(dialog()->autoStartBox()->text(), QStringLiteral("Start automatically next time"));
  EXPECT_FALSE(dialog()->rememberBox()->isChecked());
  EXPECT_FALSE(dialog()->autoStartBox()->isChecked());
  EXPECT_EQ(dialog()->ignoreButton()->text(), QStringLiteral("Ignore"));
  EXPECT_EQ(dialog()->importButton()->text(), QStringLiteral("Import now"));

  // A screen reader meets a modal dialog named by its title; every control is named, and Tab goes
  // round the dialog's controls in reading order.
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(dialog());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->role(), QAccessible::Dialog);
  EXPECT_TRUE(reader->state().modal);
  EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("SD card detected"));
  EXPECT_EQ(test::unnamedControls(dialog()), QStringList());
  // The chain starts from the preset list and must come out in just this order, so a control added
  // to the dialog has to be put in here as well.
  const QList<QWidget*> chain = test::tabChain(dialog()->presetList());
  EXPECT_EQ(chain, (QList<QWidget*>{dialog()->presetList(), dialog()->rememberBox(),
                                    dialog()->autoStartBox(), dialog()->ejectButton(),
                                    dialog()->reviewButton(), dialog()->ignoreButton(),
                                    dialog()->importButton()}));
}

TEST_F(CardImportFlowTest, IgnoreEscapeAndAClickOutsideCloseWithoutSavingOrImporting) {
  start(R"({"hasSeenOnboarding":true})");
  // Kept as raw bytes, so that the comparison at the end catches any rewriting of the file, not
  // only a changed value.
  const QByteArray settingsBefore = readFile(settingsPath());
  // Each entry closes the dialog in one way; the loop gives each its own card and the same checks,
  // so another way to dismiss needs one more line here.
  const QList<std::function<void(CardDetectedDialog*)>> ways = {
      [](CardDetectedDialog* d) { QTest::mouseClick(d->ignoreButton(), Qt::LeftButton); },
      [](CardDetectedDialog* d) { QTest::keyClick(d->rememberBox(), Qt::Key_Escape); },
      [](CardDetectedDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3)); },
  };
  int n = 0;
  for (const auto& close : ways) {
    // A new name each round: the earlier cards stay in the listed roots, and one already reported
    // would open no dialog.
    insert({makeCard(QStringLiteral("card%1").arg(++n), {QStringLiteral("DCIM")})});
    ASSERT_NE(dialog(), nullptr) << n;
    // Gives the dialog a choice that differs from the settings. Without it, unchanged settings at
    // the end would not show that closing throws the choice away.
    tick(dialog()->rememberBox());
    ASSERT_TRUE(dialog()->rememberBox()->isChecked());
    // A click inside the box is no click outside.
    QTest::mouseClick(dialog(), Qt::LeftButton, {}, dialog()->box()->geometry().center());
    ASSERT_NE(dialog(), nullptr) << n;
    close(dialog());
    // Both are awaited, because a card reported while the flow still counts its dialog as open is
    // dropped, and the next round would then wait in vain.
    ASSERT_TRUE(waitUntil([this] {
      return dialog() == nullptr && !shell().cardImport().dialogOpen();
    })) << n;
  }
  EXPECT_TRUE(jobs().isEmpty());
  EXPECT_FALSE(shell().settings().rememberSdPreset);
  EXPECT_EQ(readFile(settingsPath()), settingsBefore);
}

// "Review…": the grid of the card's files under the dialog's preset; cancelling it goes back to the
// dialog, "Import selected" imports the checked files at once, as "Import now" would the card.
TEST_F(CardImportFlowTest, ReviewImportsTheCheckedFilesWithTheDialogsPreset) {
  start(R"({"hasSeenOnboarding":true})");
  const QString card = makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")});
  // DCIM now holds IMG_0001.JPG, IMG_0002.JPG and IMG_0003.CR3; the ".jpg" filter of "Holiday"
  // leaves the first two for the grid.
  writeFile(card + QStringLiteral("/DCIM/IMG_0002.JPG"), "second photo");
  writeFile(card + QStringLiteral("/DCIM/IMG_0003.CR3"), "left out by the preset's .jpg filter");
  insert({card});
  ASSERT_NE(dialog(), nullptr);
  ASSERT_TRUE(dialog()->reviewButton()->isEnabled());
  // Opens the grid and hands it back once it is filled. EXPECT is used inside because ASSERT
  // cannot be used in a function that returns a value, so the callers check the pointer
  // themselves.
  auto review = [this]() -> card_preview::CardPreviewDialog* {
    QTest::mouseClick(dialog()->reviewButton(), Qt::LeftButton);
    card_preview::CardPreviewDialog* grid = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      grid = window()->findChild<card_preview::CardPreviewDialog*>();
      // The grid exists before its files are listed; counting its items earlier could give too
      // few.
      return grid != nullptr && grid->isListed();
    }));
    return grid;
  };
  card_preview::CardPreviewDialog* grid = review();
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->grid()->items().size(), 2);
  QTest::keyClick(grid->grid(), Qt::Key_Escape);
  // The old grid must be gone before review() is called again, since that finds the grid by its
  // type and could otherwise return the closing one.
  ASSERT_TRUE(waitUntil(
      [this] { return window()->findChild<card_preview::CardPreviewDialog*>() == nullptr; }));
  ASSERT_NE(dialog(), nullptr) << "back to the card's dialog";
  EXPECT_TRUE(jobs().isEmpty());

  grid = review();
  ASSERT_NE(grid, nullptr);
  // Entry 0 is IMG_0001.JPG, so IMG_0002.JPG is the one left checked.
  grid->grid()->setChecked(0, false);
  QTest::mouseClick(grid->importButton(), Qt::LeftButton);
  ASSERT_TRUE(
      waitUntil([this] { return dialog() == nullptr && !shell().cardImport().dialogOpen(); }));
  ASSERT_EQ(jobs().size(), 1);
  EXPECT_EQ(jobs()[0]->request.source, card + QStringLiteral("/DCIM"));
  // Selected files are named relative to the source folder, without the card's path.
  EXPECT_EQ(jobs()[0]->request.selectedFiles, QStringList{QStringLiteral("IMG_0002.JPG")});
  // "Holiday" has autoStart off in this test, so the start comes from the button and not from the
  // preset.
  EXPECT_NE(jobs()[0]->status, TransferStatus::queued) << "started at once";
}

// The automatic start means nothing without a remembered preset, so saving the choice drops it.
// The box can still be ticked by itself; the rule is applied when the import is asked for.
TEST_F(CardImportFlowTest, AutoStartWithoutRememberEndsWithBothOff) {
  // A preferred id is in the file from the start, so finding none at the end shows that it was
  // cleared and had not just been missing.
  start(R"({"hasSeenOnboarding":true,"sdPreferredPresetId":"holiday"})");
  const QString card = makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")});
  insert({card});
  ASSERT_NE(dialog(), nullptr);
  tick(dialog()->autoStartBox());
  EXPECT_TRUE(dialog()->autoStartBox()->isChecked());
  EXPECT_FALSE(dialog()->rememberBox()->isChecked());  // no coupling inside the dialog
  QTest::mouseClick(dialog()->importButton(), Qt::LeftButton);
  ASSERT_TRUE(
      waitUntil([this] { return dialog() == nullptr && !shell().cardImport().dialogOpen(); }));

  ASSERT_EQ(jobs().size(), 1);
  EXPECT_EQ(test::slashes(jobs()[0]->request.source), card + QStringLiteral("/DCIM"));
  // Memory and file are held to the same values, so a change that was made but not saved, or the
  // reverse, is caught.
  for (const AppSettings::Values& values : {shell().settings(), savedSettings()}) {
    EXPECT_FALSE(values.rememberSdPreset);
    EXPECT_FALSE(values.sdAutoStartNextTime);
    EXPECT_EQ(values.sdPreferredPresetId, std::nullopt);
  }
}

// Three cards in one run of the app: the choices made for one decide how the next is met, through
// the saved settings.
TEST_F(CardImportFlowTest, RememberWithoutAutoStartAsksAgainWithThePresetAndBothMakeItAutomatic) {
  start(R"({"hasSeenOnboarding":true})");
  insert({makeCard(QStringLiteral("one"), {QStringLiteral("DCIM")})});
  ASSERT_NE(dialog(), nullptr);
  tick(dialog()->rememberBox());
  QTest::mouseClick(dialog()->importButton(), Qt::LeftButton);
  // Once the flow no longer counts its dialog as open, the choice has been written, so the file
  // can be read straight away.
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  EXPECT_EQ(savedSettings().sdPreferredPresetId, QStringLiteral("holiday"));
  EXPECT_TRUE(savedSettings().rememberSdPreset);
  EXPECT_FALSE(savedSettings().sdAutoStartNextTime);

  // The next card asks again, with the remembered preset and remember ticked.
  insert({makeCard(QStringLiteral("two"), {QStringLiteral("DCIM")})});
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->presetList()->currentText(), QStringLiteral("Holiday"));
  EXPECT_TRUE(dialog()->rememberBox()->isChecked());
  EXPECT_FALSE(dialog()->autoStartBox()->isChecked());
  // Only this box needs a tick: remember is already on from the first card, and the two together
  // make the next import automatic.
  tick(dialog()->autoStartBox());
  QTest::mouseClick(dialog()->importButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  EXPECT_TRUE(savedSettings().sdAutoStartNextTime);

  // And the third is imported without asking.
  const QString third = makeCard(QStringLiteral("three"), {QStringLiteral("DCIM")});
  // The two earlier imports left a job each, so the total to wait for is 3.
  insert({third}, 3);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(test::slashes(jobs()[2]->request.source), third + QStringLiteral("/DCIM"));
}

// A {JOB} in the file name template makes the flow ask for a code before it adds a job. The test
// goes through cancelling and confirming, first from the card's dialog and then from the transfer
// card, and follows the list of recent codes in the settings.
TEST_F(CardImportFlowTest, FileNamesWithAJobCodeAskForItBeforeTheJobAndRememberIt) {
  writeFile(dataFolder() + QStringLiteral("/presets.json"),
            QStringLiteral(R"({"selectedPresetId":"coded","presets":[{"id":"coded","name":"Coded",)"
                           R"("baseDestinationPath":"%1","fileNameTemplate":"{JOB}_{NAME}"}]})")
                .arg(pictures)
                .toUtf8());
  start(R"({"hasSeenOnboarding":true,"recentJobCodes":["OLD-1"]})");
  const QString card = makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")});
  insert({card});
  ASSERT_NE(dialog(), nullptr);
  // Waits for a code dialog that can be typed into. One that is closing may still be a child of
  // the window, so a finished one is passed over, and without the focus check the keys could be
  // sent too early.
  const auto asked = [this] {
    JobCodeDialog* code = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      code = window()->findChild<JobCodeDialog*>();
      return code != nullptr && !code->isFinished() && code->codeField()->hasFocus();
    }));
    return code;
  };

  // Escape adds no job and gives the card's dialog its choices back.
  QTest::mouseClick(dialog()->importButton(), Qt::LeftButton);
  JobCodeDialog* code = asked();
  ASSERT_NE(code, nullptr);
  // The field opens with the most recent code, here the only one in the settings file.
  EXPECT_EQ(code->codeField()->currentText(), QStringLiteral("OLD-1"));
  QTest::keyClick(code->codeField()->lineEdit(), Qt::Key_Escape);
  // The import button is off while the code is asked for; its coming back marks the end of the
  // cancelled attempt.
  ASSERT_TRUE(waitUntil([&] { return dialog()->importButton()->isEnabled(); }));
  spin(50);
  EXPECT_TRUE(jobs().isEmpty());

  QTest::mouseClick(dialog()->importButton(), Qt::LeftButton);
  code = asked();
  ASSERT_NE(code, nullptr);
  // The field is already filled with "OLD-1", so typing without clearing it would mix the two
  // codes.
  code->codeField()->lineEdit()->clear();
  QTest::keyClicks(code->codeField()->lineEdit(), QStringLiteral("WED-0412"));
  QTest::keyClick(code->codeField()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return jobs().size() == 1; }));
  EXPECT_EQ(jobs()[0]->request.jobCode, QStringLiteral("WED-0412"));
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  // The newest code comes first and the older one moves down.
  const QStringList recent{QStringLiteral("WED-0412"), QStringLiteral("OLD-1")};
  EXPECT_TRUE(waitUntil([&] { return savedSettings().recentJobCodes == recent; }));

  // The transfer card's Start asks as well, offering the code just typed.
  TransferCard* transfer = shell().homeScreen()->transferCard();
  // The same folder is given to the transfer card by hand, so the second job differs from the
  // first in the way it was started and in its code.
  test::runTask(transfer->takeDroppedPath(card + QStringLiteral("/DCIM"), true));
  ASSERT_TRUE(waitUntil([&] { return transfer->startButton()->isEnabled(); }));
  QTest::mouseClick(transfer->startButton(), Qt::LeftButton);
  code = asked();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->codeField()->currentText(), QStringLiteral("WED-0412"));
  QTest::keyClick(code->codeField()->lineEdit(), Qt::Key_Escape);
  spin(50);
  // Still the one job from the card: cancelling the question here adds nothing either.
  EXPECT_EQ(jobs().size(), 1);
  spin(QApplication::doubleClickInterval());  // past the guard against a double-click
  QTest::mouseClick(transfer->startButton(), Qt::LeftButton);
  code = asked();
  ASSERT_NE(code, nullptr);
  // The list is now WED-0412, OLD-1, so index 1 picks the older code.
  code->codeField()->setCurrentIndex(1);
  QTest::keyClick(code->codeField()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return jobs().size() == 2; }));
  // Sorted, so the check does not depend on the order in which the engine lists its jobs.
  QStringList codes{jobs()[0]->request.jobCode, jobs()[1]->request.jobCode};
  codes.sort();
  EXPECT_EQ(codes, QStringList({QStringLiteral("OLD-1"), QStringLiteral("WED-0412")}));
  // Using an old code again moves it to the front and does not add it twice: two entries before,
  // two after.
  const QStringList after{QStringLiteral("OLD-1"), QStringLiteral("WED-0412")};
  EXPECT_TRUE(waitUntil([&] { return savedSettings().recentJobCodes == after; }));
}

TEST_F(CardImportFlowTest, ImportNowAddsOneJobEvenWhenPressedTwice) {
  start(R"({"hasSeenOnboarding":true})");
  insert({makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")})});
  ASSERT_NE(dialog(), nullptr);
  // The pointer is kept for both presses, which follow each other directly: the dialog has to live
  // through the first one, and its second press must add no second job.
  QPushButton* import = dialog()->importButton();
  import->click();
  import->click();
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  EXPECT_EQ(jobs().size(), 1);
}

TEST_F(CardImportFlowTest, OnceImportNowIsPressedNothingDismissesTheDialogAndTheJobIsAdded) {
  start(R"({"hasSeenOnboarding":true})");
  insert({makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")})});
  // Kept as a pointer, since the checks below are about this very dialog still being there after
  // the press.
  CardDetectedDialog* shown = dialog();
  ASSERT_NE(shown, nullptr);
  QTest::mouseClick(shown->importButton(), Qt::LeftButton);
  // While the choice is being saved: Ignore is off, Escape and a click outside do nothing.
  EXPECT_FALSE(shown->ignoreButton()->isEnabled());
  // Sent to the dialog itself, the same key and outside click that dismiss it before the press.
  QTest::keyClick(shown, Qt::Key_Escape);
  QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(3, 3));
  // Escape or the click would have marked the dialog finished at once, so this tells a refused
  // dismissal from one still under way.
  EXPECT_FALSE(shown->isFinished());
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  EXPECT_EQ(jobs().size(), 1);
}

TEST_F(CardImportFlowTest, ACardDialogOpensOnTopOfAnOpenPresetDialogAndEscapeClosesItAlone) {
  start(R"({"hasSeenOnboarding":true})");
  // Qt gives the keyboard focus only within the active window, and everything below is about where
  // the focus goes.
  ASSERT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
  QWidget* before = shell().homeScreen()->transferCard()->manageButton();
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Space);  // opens the presets dialog
  // Looked up without waiting: the key press opens the dialog before it returns.
  auto* presets = window()->findChild<ManagePresetsDialog*>();
  ASSERT_NE(presets, nullptr);
  ASSERT_TRUE(waitUntil([presets] { return presets->isAncestorOf(QApplication::focusWidget()); }));
  // Remembered so that closing the card's dialog can be shown to give the focus back to this
  // widget, not just to somewhere in the presets dialog.
  QWidget* focusedInPresets = QApplication::focusWidget();

  insert({makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")})});
  CardDetectedDialog* card = dialog();
  ASSERT_NE(card, nullptr);
  // Both are the window's, the card's above: it covers the presets dialog and has the focus.
  const QObjectList stack = window()->children();
  // Qt keeps sibling widgets in stacking order among the children, the topmost last, so the
  // greater index is the one drawn above.
  EXPECT_GT(stack.indexOf(card), stack.indexOf(presets));
  EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget()));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  EXPECT_FALSE(presets->isFinished());
  EXPECT_EQ(QApplication::focusWidget(), focusedInPresets);
  // With the card's dialog gone, the same key now reaches the presets dialog, so the two close one
  // after the other from the top.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(presets->isFinished());
  // The focus has gone back along the whole chain, to the button that opened the first dialog.
  EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(CardImportFlowTest, EnterImportsNowWhereverTheFocusIsButOnIgnore) {
  start(R"({"hasSeenOnboarding":true})");
  insert({makeCard(QStringLiteral("one"), {QStringLiteral("DCIM")})});
  ASSERT_NE(dialog(), nullptr);
  // Return on "Ignore" must press that button and not start an import, so the key's meaning
  // depends on the focus.
  dialog()->ignoreButton()->setFocus();
  QTest::keyClick(dialog()->ignoreButton(), Qt::Key_Return);  // a focused button is pressed
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  EXPECT_TRUE(jobs().isEmpty());

  insert({makeCard(QStringLiteral("two"), {QStringLiteral("DCIM")})});
  ASSERT_NE(dialog(), nullptr);
  dialog()->presetList()->setFocus();
  // The preset list has no use of its own for Return while it is closed, so the key acts as
  // "Import now".
  QTest::keyClick(dialog()->presetList(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  // One job, from the second card; the first was ignored.
  EXPECT_EQ(jobs().size(), 1);
}

// Cards are not queued behind an open dialog. One that comes in the same poll and one from a later
// poll are both dropped, and closing the dialog does not bring them back.
TEST_F(CardImportFlowTest, CardsReportedWhileTheDialogIsOpenGetNothingEvenAfterItCloses) {
  start(R"({"hasSeenOnboarding":true})");
  const QString first = makeCard(QStringLiteral("A"), {QStringLiteral("DCIM")});
  const QString sameTime = makeCard(QStringLiteral("B"), {QStringLiteral("DCIM")});
  insert({first, sameTime});  // one poll: the second is dropped
  ASSERT_NE(dialog(), nullptr);
  const CardDetectedDialog* shown = dialog();
  // The label reads name, dot, size; its first word is the card's name, which shows that the first
  // card of the poll got the dialog.
  EXPECT_EQ(dialog()->findChild<QLabel*>(QStringLiteral("cardLabel"))->text().section(u' ', 0, 0),
            QStringLiteral("A"));
  insert({makeCard(QStringLiteral("C"), {QStringLiteral("DCIM")})});  // a later poll
  EXPECT_EQ(dialog(), shown);
  EXPECT_EQ(window()->findChildren<CardDetectedDialog*>().size(), 1);

  QTest::mouseClick(dialog()->ignoreButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return !shell().cardImport().dialogOpen(); }));
  // All three cards are still listed, but the watcher has reported them already, so another poll
  // brings up nothing.
  test::runTask(shell().cardWatcher().poll());
  spin(100);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(jobs().isEmpty());
}

// Calls the import directly with a preset that has no base path. The toast is looked at without
// waiting, so the check for a destination has to be made before the call returns. No such folder
// needs to exist, as the import is refused before it begins.
TEST_F(CardImportFlowTest, PresetWithoutDestinationGivesTheTransientMessageAndNoJob) {
  start(R"({"hasSeenOnboarding":true})");
  TransferPreset::Fields fields;
  fields.id = QStringLiteral("x");
  fields.name = QStringLiteral("Travel");
  shell().cardImport().startImportFromCard(QStringLiteral("/media/card/DCIM"),
                                           TransferPreset(fields));
  EXPECT_TRUE(shell().toast()->isVisible());
  EXPECT_EQ(shell().toast()->text(),
            QStringLiteral("Travel does not have a saved destination yet. Open Manage Presets and "
                           "set a base destination before using SD import."));
  // A name of blanks cannot stand in a sentence, so the message falls back to "Selected preset".
  fields.name = QStringLiteral("  ");
  shell().cardImport().startImportFromCard(QStringLiteral("/media/card/DCIM"),
                                           TransferPreset(fields));
  EXPECT_TRUE(shell().toast()->text().startsWith(QStringLiteral("Selected preset does not")));
  EXPECT_TRUE(jobs().isEmpty());
}

// Before the presets file has been read there are no presets: only the card's lines show.
TEST(CardDetectedDialogTest, NoPresetsDisablesBothCheckBoxesAndImportNow) {
  // No app is needed: the dialog takes all it shows from its Inputs and a plain widget as its
  // parent.
  QWidget page;
  page.resize(900, 600);
  page.show();
  CardDetectedDialog::Inputs inputs;
  inputs.cardLabel = QStringLiteral("Card detected on E:");
  inputs.cardRoot = QStringLiteral("E:\\");
  inputs.importRoot = QStringLiteral("E:\\DCIM");
  // Set so that a box that is disabled but still ticked can be told from one that was reset.
  inputs.remember = true;
  auto* dialog = new CardDetectedDialog(inputs, &page);
  dialog->open();
  // With no presets there is none to hand up, which is also why "Import now" is off; "Ignore"
  // still works.
  EXPECT_EQ(dialog->selectedPreset(), std::nullopt);
  EXPECT_FALSE(dialog->presetList()->isVisible());
  EXPECT_FALSE(dialog->warning()->isVisible());
  EXPECT_FALSE(dialog->rememberBox()->isEnabled());
  EXPECT_TRUE(dialog->rememberBox()->isChecked());
  EXPECT_FALSE(dialog->autoStartBox()->isEnabled());
  EXPECT_FALSE(dialog->importButton()->isEnabled());
  // A QPointer turns null when its object is destroyed, so the wait below shows that the dialog
  // deletes itself after closing.
  const QPointer<CardDetectedDialog> guard(dialog);
  QTest::mouseClick(dialog->ignoreButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&guard] { return guard.isNull(); }));
}

// "Import now" hands the choice up once, whatever the presses; the dialog stays until its owner
// says that the import has been set going.
TEST(CardDetectedDialogTest, ImportNowHandsTheChoiceUpOnceAndWaitsForTheOwner) {
  QWidget page;
  page.resize(900, 600);
  page.show();
  TransferPreset::Fields holiday;
  holiday.id = QStringLiteral("holiday");
  holiday.name = QStringLiteral("Holiday");
  holiday.baseDestinationPath = QStringLiteral("/home/ana/Pictures");
  CardDetectedDialog::Inputs inputs;
  inputs.cardLabel = QStringLiteral("Card detected on /media/ana/EOS");
  inputs.cardRoot = QStringLiteral("/media/ana/EOS");
  inputs.importRoot = QStringLiteral("/media/ana/EOS/DCIM");
  // The built-in preset is first and the selected id names the second, so the choice checked below
  // cannot come from simply taking the first entry.
  inputs.presets = {TransferPreset::builtIn(), TransferPreset(holiday)};
  inputs.selectedPresetId = holiday.id;
  inputs.fullCard = true;
  auto* dialog = new CardDetectedDialog(inputs, &page);
  const QPointer<CardDetectedDialog> guard(dialog);
  QList<CardDetectedDialog::Choice> choices;
  // Each signal is collected instead of noting only the last one, so a second press that got
  // through would show as two choices.
  QObject::connect(
      dialog, &CardDetectedDialog::importRequested,
      [&choices](const CardDetectedDialog::Choice& choice) { choices.append(choice); });
  dialog->open();
  tick(dialog->rememberBox());
  dialog->importButton()->click();
  dialog->importButton()->click();
  ASSERT_EQ(choices.size(), 1);
  EXPECT_EQ(choices[0].preset.id(), QStringLiteral("holiday"));
  EXPECT_TRUE(choices[0].remember);
  EXPECT_FALSE(choices[0].autoStartNextTime);
  EXPECT_TRUE(choices[0].fullCard);
  // Gives the dialog time to close by itself, which it must not do before importDone() is called.
  test::spin(50);
  ASSERT_FALSE(guard.isNull());
  // The owner's word that the import is under way; only now does the dialog close and delete
  // itself.
  dialog->importDone();
  EXPECT_TRUE(waitUntil([&guard] { return guard.isNull(); }));
}

}  // namespace
}  // namespace corvanta

namespace corvanta {
namespace {

// The dialog counts what the selected preset would import as new, against the import history the
// app's imports fill.
TEST_F(CardImportFlowTest, TheDialogCountsNewFilesAndThoseImportedBefore) {
  // "Holiday" is selected in the store, so the first count uses its ".jpg" filter.
  start(R"({"hasSeenOnboarding":true})");
  const QString card = makeCard(QStringLiteral("EOS"), {QStringLiteral("DCIM")});
  writeFile(card + QStringLiteral("/DCIM/IMG_0002.JPG"), "second");
  // Not counted under "Holiday": of the three files in DCIM the two photos remain, which gives "2
  // new files".
  writeFile(card + QStringLiteral("/DCIM/CLIP.MOV"), "left out by the preset");
  insert({card});
  ASSERT_NE(dialog(), nullptr);
  // The count comes in after the dialog is shown, so the line is awaited until it has the given
  // text; on a failure the callers print what it said instead.
  const auto counted = [this](const char* text) {
    return waitUntil([&] { return dialog()->newFilesLine()->text() == QString::fromUtf8(text); });
  };
  EXPECT_TRUE(counted("2 new files, 0 imported before"))
      << dialog()->newFilesLine()->text().toStdString();
  EXPECT_TRUE(dialog()->newFilesLine()->isVisible());

  dialog()->importButton()->click();
  ASSERT_TRUE(waitUntil([this] { return jobs().size() == 1; }));
  engine().startJob(jobs()[0]->id);
  ASSERT_TRUE(waitUntil([this] { return jobs()[0]->status == TransferStatus::completed; }));
  ASSERT_TRUE(waitUntil([this] { return dialog() == nullptr; }));

  // The card comes back with a new photo: the copied ones count as imported before.
  m_roots->clear();
  // A poll with no roots lets the watcher see the card leave. Without it the card would still
  // count as known and its return would open no dialog.
  test::runTask(shell().cardWatcher().poll());
  writeFile(card + QStringLiteral("/DCIM/IMG_0003.JPG"), "third");
  ASSERT_TRUE(waitUntil([this] { return !engine().isRunnerActive(); }));
  insert({card});
  ASSERT_NE(dialog(), nullptr);
  // Three photos pass the filter now: IMG_0003.JPG is new, and the two copied by the first import
  // are in the history.
  EXPECT_TRUE(counted("1 new file, 2 imported before"))
      << dialog()->newFilesLine()->text().toStdString();
  // Another preset counts with its own filters ("Basic" keeps every file).
  dialog()->presetList()->setCurrentIndex(0);
  // QComboBox sends activated() only when the user picks an entry, not when the index is set from
  // code, so it is sent by hand.
  Q_EMIT dialog()->presetList()->activated(0);
  // "Basic" has no filter, so CLIP.MOV counts too: four files, two of them imported before.
  EXPECT_TRUE(counted("2 new files, 2 imported before"))
      << dialog()->newFilesLine()->text().toStdString();

  // An import of this card that ends while the dialog is open is counted at once; one of another
  // folder is not.
  const QString elsewhere = m_root.filePath(QStringLiteral("elsewhere"));
  writeFile(elsewhere + QStringLiteral("/IMG_0009.JPG"), "not the card");
  engine().addJob(JobRequest{.source = elsewhere, .destination = pictures + "/Elsewhere"}, true);
  ASSERT_TRUE(waitUntil([this] { return jobs()[0]->status == TransferStatus::completed; }));
  test::spin(100);
  // The spin gives a wrong update time to show; the line must still read as it did.
  EXPECT_EQ(dialog()->newFilesLine()->text(), QStringLiteral("2 new files, 2 imported before"));
  // The whole DCIM folder is imported without filters, the clip included, so all four files are
  // now in the history. They go to a new folder, which shows that the count follows the files and
  // not where they were copied.
  engine().addJob(JobRequest{.source = card + "/DCIM", .destination = pictures + "/Again"}, true);
  EXPECT_TRUE(counted("0 new files, 4 imported before"))
      << dialog()->newFilesLine()->text().toStdString();
}

// The line is built from the Inputs alone, so it can be checked without a dialog on the screen.
// The size is in decimal units: 64,000,000,000 bytes read as 64 GB.
TEST(CardDetectedDialogTest, TheTitleLineIsTheCardsNameAndSize) {
  CardDetectedDialog::Inputs inputs;
  inputs.cardRoot = QStringLiteral("/media/ana/EOS_DIGITAL");
  inputs.cardName = QStringLiteral("EOS_DIGITAL");
  inputs.cardBytes = 64'000'000'000;
  EXPECT_EQ(CardDetectedDialog::titleLine(inputs), QStringLiteral("EOS_DIGITAL \u00B7 64 GB"));
  inputs.cardBytes.reset();  // the device did not say
  // Without a size the dot goes too, so no separator is left hanging.
  EXPECT_EQ(CardDetectedDialog::titleLine(inputs), QStringLiteral("EOS_DIGITAL"));
  // A name of blanks counts as none, and the card's root takes its place.
  inputs.cardName = QStringLiteral("  ");  // a drive root without a label
  inputs.cardRoot = QStringLiteral("E:\\");
  inputs.cardBytes = 31'900'000'000;
  EXPECT_EQ(CardDetectedDialog::titleLine(inputs), QStringLiteral("E:\\ \u00B7 31.9 GB"));
}

// Only the first number has a noun after it, so only 1 new file changes the wording; 0 takes the
// plural.
TEST(CardDetectedDialogTest, TheCountSaysFileForOne) {
  const struct {
    qint64 newFiles;
    qint64 before;
    const char* text;
  } cases[] = {{0, 0, "0 new files, 0 imported before"},
               {1, 1, "1 new file, 1 imported before"},
               {12, 3, "12 new files, 3 imported before"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CardDetectedDialog::countText({c.newFiles, c.before}), QString::fromUtf8(c.text));
  }
}

}  // namespace
}  // namespace corvanta
