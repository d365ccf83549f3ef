#include "ui/transfer_card/transfer_card.h"

#include "support/accessibility.h"
#include "support/card_fixture.h"
#include "support/platform.h"
#include "ui/card_preview/card_preview_dialog.h"
#include "ui/card_preview/thumbnail_grid.h"
#include "ui/presets/preset_text.h"
#include "ui/transfer_card/path_tile.h"
#include "ui/transfer_card/preset_dropdown.h"
#include "ui/transfer_card/quick_preset_button.h"
#include "ui/widgets/badge.h"

#include <QAbstractItemView>
#include <QDir>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;

// The date folders of a filled-in destination, with a slash at both ends so that base and folder
// name join straight on: "/media/photos" + this + "DCIM" gives /media/photos/2025/03/05/DCIM. The
// date is fixed, so the tests hold only while the card takes this day as today.
const QString computedDate = QStringLiteral("/2025/03/05/");

// Adds the two steps the tests repeat: picking a preset by its shown name, and reading a job by
// its place in the engine's list.
class TransferCardTest : public test::CardFixture {
protected:
  // Chooses the entry of the drop-down as the user does.
  void choose(const QString& name) {
    // Works on the fixture's current card, so a test makes its card before it calls choose().
    PresetDropdown* dropdown = m_card->presetDropdown();
    const int index = dropdown->findText(name);
    // A fatal failure leaves only this helper, not the calling test, which then goes on with the
    // old selection.
    ASSERT_GE(index, 0) << name.toStdString();
    dropdown->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the user, so
    // it is emitted by hand.
    Q_EMIT dropdown->activated(index);
  }

  // value() gives a null pointer for an index out of range, so the tests assert the number of jobs
  // before they dereference the result.
  std::shared_ptr<const TransferJob> job(qsizetype index) const {
    return m_engine.jobs().value(index);
  }
};

TEST_F(TransferCardTest, BeforeTheStoreHasLoadedTheCardShowsTheDefaults) {
  TransferCard& card = makeCard();
  ASSERT_FALSE(store().isLoaded());
  EXPECT_EQ(card.summary(),
            (QStringList{QStringLiteral("Preset: None"), QStringLiteral("Duplicates: Rename"),
                         QStringLiteral("Sort: None")}));
  EXPECT_FALSE(card.quickPresetsSection()->isVisible());
  PresetDropdown* dropdown = card.presetDropdown();
  EXPECT_EQ(dropdown->count(), 0);
  EXPECT_EQ(dropdown->currentText(), QString());
  EXPECT_FALSE(dropdown->isEnabled());
  dropdown->showPopup();
  EXPECT_FALSE(dropdown->view()->isVisible());
  EXPECT_EQ(card.sourceTile()->value(), QStringLiteral("Choose source folder"));
  EXPECT_EQ(card.destinationTile()->value(), QStringLiteral("Choose destination folder"));

  // Jobs set up now take the card's defaults.
  answer(QStringLiteral("/card/DCIM"));
  answer(QStringLiteral("/backup"));
  card.pickSource();
  card.pickDestination();
  card.startButton()->click();
  ASSERT_EQ(m_engine.jobs().size(), 1);
  EXPECT_EQ(job(0)->request.duplicateAction, DuplicateAction::rename);
  EXPECT_EQ(job(0)->request.sortMode, SortMode::none);
  EXPECT_TRUE(job(0)->request.includeExtensions.isEmpty());
  EXPECT_TRUE(job(0)->request.excludeFolders.isEmpty());

  // Once loaded, the store's state shows.
  ASSERT_TRUE(waitUntil([&] { return store().isLoaded(); }));
  EXPECT_EQ(dropdown->count(), 4);
  EXPECT_EQ(dropdown->currentText(), QStringLiteral("Basic"));
  EXPECT_TRUE(dropdown->isEnabled());
  EXPECT_TRUE(card.quickPresetsSection()->isVisible());
  EXPECT_EQ(card.summary().first(), QStringLiteral("Preset: Basic"));
}

TEST_F(TransferCardTest, TheDestinationFollowsThePresetsBase) {
  TransferCard& card = loadedCard();
  choose(QStringLiteral("Cards"));
  EXPECT_EQ(store().selectedPresetId(), cards().id());
  EXPECT_EQ(card.destinationTile()->value(), QStringLiteral("Preset destination (auto-filled)"));
  EXPECT_TRUE(card.destinationTile()->isPlaceholder());

  // A source fills the destination from the base, with today's date.
  answer(QStringLiteral("/card/DCIM"));
  card.pickSource();
  EXPECT_EQ(card.source(), QStringLiteral("/card/DCIM"));
  EXPECT_EQ(test::slashes(card.destination()),
            QStringLiteral("/media/photos") + computedDate + "DCIM");
  EXPECT_EQ(card.destinationTile()->value(), *card.destination());

  // A destination picked by hand is replaced when a source is chosen again.
  answer(QStringLiteral("/by/hand"));
  card.pickDestination();
  EXPECT_EQ(card.destination(), QStringLiteral("/by/hand"));
  answer(QStringLiteral("/card2/100CANON/"));
  card.pickSource();
  EXPECT_EQ(test::slashes(card.destination()),
            QStringLiteral("/media/photos") + computedDate + "100CANON");

  // A preset without a base takes the computed destination away: it names the other card's
  // folder. The source stays, and so does the preset's hint; a start waits for a destination.
  choose(QStringLiteral("Manual"));
  EXPECT_EQ(card.destination(), std::nullopt);
  EXPECT_EQ(card.destinationTile()->value(), QStringLiteral("Choose destination folder"));
  EXPECT_TRUE(card.destinationTile()->isPlaceholder());
  EXPECT_FALSE(card.startButton()->isEnabled());
  answer(QStringLiteral("/card3/DCIM"));
  card.pickSource();
  EXPECT_EQ(card.source(), QStringLiteral("/card3/DCIM"));
  EXPECT_EQ(card.destination(), std::nullopt);

  // A folder the user picked stays through a preset without a base, and through the presets
  // dialog closing.
  answer(QStringLiteral("/by/hand"));
  card.pickDestination();
  choose(QStringLiteral("Basic"));
  EXPECT_EQ(card.destination(), QStringLiteral("/by/hand"));
  choose(QStringLiteral("Manual"));
  card.applyPresetDestinationIfPossible();
  EXPECT_EQ(card.destination(), QStringLiteral("/by/hand"));

  // Choosing a preset with a base recomputes it at once; a cancelled picker changes nothing.
  choose(QStringLiteral("Six"));
  EXPECT_EQ(card.destination(), QStringLiteral("/srv/six"));
  answer(std::nullopt);
  card.pickSource();
  answer(std::nullopt);
  card.pickDestination();
  EXPECT_EQ(card.source(), QStringLiteral("/card3/DCIM"));
  EXPECT_EQ(card.destination(), QStringLiteral("/srv/six"));
  EXPECT_EQ(m_picker->opened, 7);
}

TEST_F(TransferCardTest, WithoutAPresetBaseTheSourceLeavesTheDestinationAlone) {
  TransferCard& card = loadedCard();  // "Basic" has no base
  EXPECT_EQ(card.destinationTile()->value(), QStringLiteral("Choose destination folder"));
  answer(QStringLiteral("/card/DCIM"));
  card.pickSource();
  EXPECT_EQ(card.destination(), std::nullopt);
  answer(QStringLiteral("/backup"));
  card.pickDestination();
  answer(QStringLiteral("/card/OTHER"));
  card.pickSource();
  EXPECT_EQ(card.destination(), QStringLiteral("/backup"));
}

TEST_F(TransferCardTest, StartAndQueueAddTheSelectedPresetsJobWithBothFolders) {
  TransferCard& card = loadedCard();
  TransferCardInputs inputs;
  inputs.verifyCopies = true;  // the settings panel's switch
  card.setInputs(inputs);
  choose(QStringLiteral("Cards"));
  EXPECT_FALSE(card.startButton()->isEnabled());
  EXPECT_FALSE(card.queueButton()->isEnabled());
  answer(QStringLiteral("/card/DCIM"));
  card.pickSource();  // and the destination from the preset
  ASSERT_TRUE(card.destination().has_value());
  EXPECT_TRUE(card.startButton()->isEnabled());
  EXPECT_TRUE(card.queueButton()->isEnabled());

  card.queueButton()->click();
  ASSERT_EQ(m_engine.jobs().size(), 1);
  EXPECT_FALSE(m_engine.isRunnerActive()) << "a queued job waits";
  const auto queued = job(0);
  EXPECT_EQ(queued->request.source, QStringLiteral("/card/DCIM"));
  EXPECT_EQ(queued->request.destination, *card.destination());
  EXPECT_EQ(queued->request.duplicateAction, DuplicateAction::skip);
  EXPECT_EQ(queued->request.sortMode, SortMode::byDate);
  EXPECT_EQ(queued->request.includeExtensions, cards().includeExtensions());
  EXPECT_EQ(queued->request.excludeFolders, cards().excludeFolders());
  EXPECT_TRUE(queued->request.verifyCopies);

  // The folders stay, so the same transfer can be added again, now to start at once: the preset's
  // auto-start plays no part. A preset without a base asks for its own destination.
  EXPECT_EQ(card.source(), QStringLiteral("/card/DCIM"));
  choose(QStringLiteral("Manual"));
  answer(QStringLiteral("/by/hand"));
  card.pickDestination();
  card.startButton()->click();
  ASSERT_EQ(m_engine.jobs().size(), 2);
  EXPECT_TRUE(m_engine.isRunnerActive());
  const auto started = job(0);  // ahead of the queued one
  EXPECT_NE(started->id, queued->id);
  EXPECT_EQ(started->request.duplicateAction, DuplicateAction::overwrite);
  EXPECT_EQ(started->request.sortMode, SortMode::mirror);
  EXPECT_EQ(started->request.excludeFolders, manual().excludeFolders());
  EXPECT_EQ(card.source(), QStringLiteral("/card/DCIM"));
  EXPECT_TRUE(card.destination().has_value());
}

TEST_F(TransferCardTest, APresetWhoseBackupIsOnTheSourceIsRefusedWithAMessage) {
  // A card, a link into it, and a sibling folder whose name begins like the card's.
  const QString sd = m_folder.filePath("sd");
  ASSERT_TRUE(QDir().mkpath(sd + "/DCIM"));
  ASSERT_TRUE(QFile::link(sd + "/DCIM", m_folder.filePath("intoCard")));
  const auto withBackup = [&](const QString& id, const QString& name, const QString& backup) {
    TransferPreset::Fields f;
    f.id = id;
    f.name = name;
    f.baseDestinationPath = m_folder.filePath("photos");
    f.backupDestinationPath = backup;
    return TransferPreset(f);
  };
  PresetStore::Contents contents;
  contents.presets = {withBackup("1", "Through a link", m_folder.filePath("intoCard") + "/bak"),
                      withBackup("2", "Beside the card", m_folder.filePath("sd2")),
                      withBackup("3", "On the card", sd + "/DCIM/../bak")};
  contents.selectedPresetId = "1";
  test::writeFile(presetsPath(), PresetStore::serialize(contents));
  TransferCard& card = loadedCard();
  QLabel* warning = card.backupWarning();
  answer(sd);
  card.pickSource();
  ASSERT_TRUE(card.destination().has_value());
  ASSERT_TRUE(waitUntil([&] { return warning->isVisible(); }));
  EXPECT_TRUE(warning->text().contains("backup folder is the source or lies inside it"));
  EXPECT_FALSE(card.startButton()->isEnabled());
  EXPECT_FALSE(card.queueButton()->isEnabled());
  card.addJob(true);
  EXPECT_TRUE(m_engine.jobs().isEmpty());

  choose("Beside the card");
  ASSERT_TRUE(waitUntil([&] { return !warning->isVisible(); }));
  EXPECT_TRUE(card.startButton()->isEnabled());
  card.queueButton()->click();
  ASSERT_EQ(m_engine.jobs().size(), 1);
  EXPECT_EQ(job(0)->request.backupDestination, m_folder.filePath("sd2"));

  choose("On the card");
  ASSERT_TRUE(waitUntil([&] { return warning->isVisible(); }));
  EXPECT_FALSE(card.queueButton()->isEnabled());
  card.queueButton()->click();
  EXPECT_EQ(m_engine.jobs().size(), 1);
}

TEST_F(TransferCardTest, ADoubleClickAddsOneTransferAndALaterPressAnother) {
  TransferCard& card = loadedCard();
  answer(QStringLiteral("/card/DCIM"));
  card.pickSource();
  answer(QStringLiteral("/backup"));
  card.pickDestination();
  // The platform's own limit for a double-click, so the test follows the desktop's setting.
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  for (QAbstractButton* button : QList<QAbstractButton*>{card.queueButton(), card.startButton()}) {
    SCOPED_TRACE(button->text().toStdString());
    // Taken anew for each button: the queue button goes from 0 to 1 to 2 jobs, then the start
    // button from 2 to 3 to 4. The start button is pressed right after the queue button's last
    // click and still adds a job, so a press of one does not hold back the other.
    const qsizetype before = m_engine.jobs().size();
    button->click();  // the two clicks of a double-click
    button->click();
    EXPECT_EQ(m_engine.jobs().size(), before + 1);
    QTest::qWait(interval);
    button->click();
    EXPECT_EQ(m_engine.jobs().size(), before + 2);
  }
}

// A drag carrying `urls` over the tile, then dropped on it; whether the tile took it.
bool dragAndDrop(PathTile* tile, const QList<QUrl>& urls, const QString& text = {}) {
  QMimeData data;
  // URLs and text are set only when given, so that a drag of plain text carries no URL list at
  // all.
  if (!urls.isEmpty()) {
    data.setUrls(urls);
  }
  if (!text.isEmpty()) {
    data.setText(text);
  }
  const QPoint centre = tile->rect().center();
  QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tile, &enter);
  // As in a real drag, a target that refuses the enter event never gets the drop.
  if (!enter.isAccepted()) {
    return false;
  }
  QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tile, &drop);
  // This tells only that the tile took the drop. The folder is set later, if at all, so callers
  // wait for the card's source or destination to change.
  return drop.isAccepted();
}

TEST_F(TransferCardTest, AFolderOrAFileDroppedOnATileSetsItsFolder) {
  TransferCard& card = loadedCard();  // "Basic": no base, the destination is asked for
  const QString card1 = m_folder.filePath(QStringLiteral("card/DCIM"));
  const QString photos = m_folder.filePath(QStringLiteral("Photos"));
  // The folders must exist on disk, since a dropped path that does not exist is not taken over.
  QDir().mkpath(card1);
  QDir().mkpath(photos);
  test::writeFile(photos + QStringLiteral("/IMG_0001.JPG"), "photo");

  ASSERT_TRUE(dragAndDrop(card.sourceTile(), {QUrl::fromLocalFile(card1)}));
  ASSERT_TRUE(waitUntil([&] { return card.source() == card1; }));
  EXPECT_EQ(card.sourceTile()->value(), card1);
  // A file stands for its folder.
  ASSERT_TRUE(dragAndDrop(card.destinationTile(),
                          {QUrl::fromLocalFile(photos + QStringLiteral("/IMG_0001.JPG"))}));
  ASSERT_TRUE(waitUntil([&] { return card.destination() == photos; }));
  EXPECT_TRUE(card.startButton()->isEnabled());

  // Refused: not of this computer, not a path at all; a path that does not exist changes nothing.
  EXPECT_FALSE(dragAndDrop(card.sourceTile(), {QUrl(QStringLiteral("https://example.org/a"))}));
  EXPECT_FALSE(dragAndDrop(card.sourceTile(), {}, QStringLiteral("/tmp")));
  // The drop itself is accepted, as the URL is a local one; only the path's absence keeps the
  // source as it was.
  EXPECT_TRUE(dragAndDrop(card.sourceTile(), {QUrl::fromLocalFile(QStringLiteral("/nowhere/x"))}));
  // Gives a late change time to arrive; without the wait the next check would pass before the drop
  // had been dealt with.
  test::spin(100);
  EXPECT_EQ(card.source(), card1);
  EXPECT_EQ(m_picker->opened, 0);
}

TEST_F(TransferCardTest, QuickPresetsAreTheFirstThreeThreeToARow) {
  TransferCard& card = loadedCard();
  const QList<QuickPresetButton*>& buttons = card.quickPresetButtons();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("quickPresetsHeading"))->text(),
            QStringLiteral("Quick presets"));
  const QStringList names{QStringLiteral("Basic"), QStringLiteral("Cards"),
                          QStringLiteral("Manual")};
  // The second line of each button tells whether its preset starts by itself: of these three only
  // Cards does.
  const QStringList modes{QStringLiteral("Queue"), QStringLiteral("Start now"),
                          QStringLiteral("Queue")};
  const int row = card.quickPresetsSection()->width();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(buttons[i]->text(), names[i]);
    EXPECT_EQ(buttons[i]->modeText(), modes[i]);
    EXPECT_EQ(buttons[i]->y(), buttons[0]->y());
    // Three equal buttons share the row less two gaps of 10: a row of 620 gives (620 - 20) / 3 =
    // 200 each. The tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(buttons[i]->width(), (row - 20) / 3.0, 1.0);
    if (i > 0) {
      // QRect::right() is the last column inside the button, hence the extra 1: a button at 0 with
      // width 200 ends at 199, and the next at 210 leaves 210 - 199 - 1 = 10.
      EXPECT_EQ(buttons[i]->x() - buttons[i - 1]->geometry().right() - 1, 10);
    }
  }

  // A rename in the store shows at once; so does the fourth preset moving up.
  test::runTask(store().deletePreset(cards().id()));
  ASSERT_EQ(card.quickPresetButtons().size(), 3);
  // With Cards gone the row is Basic, Manual, Six.
  EXPECT_EQ(card.quickPresetButtons()[2]->text(), QStringLiteral("Six"));
}

TEST_F(TransferCardTest, AQuickPresetAddsItsOwnJobWithoutChangingTheSelection) {
  TransferCard& card = loadedCard();  // "Basic" selected, no folders: the buttons are disabled
  QuickPresetButton* manualButton = card.quickPresetButtons()[2];

  // Without a base the destination is asked for; cancelling it changes nothing, not the source.
  answer(QStringLiteral("/card/DCIM"));
  answer(std::nullopt);
  manualButton->click();
  EXPECT_EQ(m_picker->opened, 2);
  EXPECT_TRUE(m_engine.jobs().isEmpty());
  EXPECT_EQ(card.source(), std::nullopt);
  EXPECT_EQ(card.destination(), std::nullopt);

  answer(QStringLiteral("/card/DCIM"));
  answer(QStringLiteral("/backup"));
  manualButton->click();
  ASSERT_EQ(m_engine.jobs().size(), 1);
  EXPECT_FALSE(m_engine.isRunnerActive()) << "Manual does not auto-start";
  EXPECT_EQ(job(0)->request.duplicateAction, DuplicateAction::overwrite);
  EXPECT_EQ(job(0)->request.destination, QStringLiteral("/backup"));
  EXPECT_EQ(card.source(), QStringLiteral("/card/DCIM"));
  EXPECT_EQ(card.destination(), QStringLiteral("/backup"));

  // With a base, one picker; auto-start starts it ahead of the queued job.
  answer(QStringLiteral("/sd/DCIM"));
  card.quickPresetButtons()[1]->click();
  EXPECT_EQ(m_picker->opened, 5);
  ASSERT_EQ(m_engine.jobs().size(), 2);
  EXPECT_TRUE(m_engine.isRunnerActive());
  EXPECT_EQ(job(0)->request.source, QStringLiteral("/sd/DCIM"));
  EXPECT_EQ(job(0)->request.destination, QStringLiteral("/media/photos") + computedDate + "DCIM");
  EXPECT_EQ(job(0)->request.sortMode, SortMode::byDate);

  EXPECT_EQ(store().selectedPresetId(), TransferPreset::builtIn().id());
  EXPECT_EQ(card.summary().first(), QStringLiteral("Preset: Basic"));

  // The quick preset's computed destination was for its card: another source under the
  // selected preset, which has no base, does not pour into it.
  answer(QStringLiteral("/other/DCIM"));
  card.pickSource();
  EXPECT_EQ(card.destination(), std::nullopt);
  EXPECT_FALSE(card.startButton()->isEnabled());
}

TEST_F(TransferCardTest, SummaryPillsShortenTheLists) {
  TransferCard& card = loadedCard();
  EXPECT_EQ(card.summary(),
            (QStringList{QStringLiteral("Preset: Basic"), QStringLiteral("Duplicates: Rename"),
                         QStringLiteral("Sort: None")}));
  choose(QStringLiteral("Cards"));  // four extensions, two folders
  EXPECT_EQ(
      card.summary(),
      (QStringList{QStringLiteral("Preset: Cards"), QStringLiteral("Duplicates: Skip"),
                   QStringLiteral("Sort: Date"), QStringLiteral("Ext: .cr3, .arw, .jpg\u2026"),
                   QStringLiteral("Excl: cache, thumbnails")}));
  choose(QStringLiteral("Manual"));  // three extensions, three folders
  EXPECT_EQ(
      card.summary(),
      (QStringList{QStringLiteral("Preset: Manual"), QStringLiteral("Duplicates: Overwrite"),
                   QStringLiteral("Sort: Mirror folders"), QStringLiteral("Ext: .cr3, .arw, .jpg"),
                   QStringLiteral("Excl: cache, thumbnails\u2026")}));
  // Verified copy, switched on in the settings, shows last.
  TransferCardInputs inputs;
  inputs.verifyCopies = true;
  card.setInputs(inputs);
  EXPECT_EQ(card.summary().last(), QStringLiteral("Verified"));
  inputs.verifyCopies = false;
  card.setInputs(inputs);
  EXPECT_EQ(card.summary().last(), QStringLiteral("Excl: cache, thumbnails\u2026"));
  // A preset that leaves out what was imported before says so.
  TransferPreset::Fields onlyNew = store().selectedPreset()->fields();
  onlyNew.onlyNewFiles = true;
  test::runTask(store().updatePreset(TransferPreset(onlyNew)));
  EXPECT_EQ(card.summary().last(), QStringLiteral("New files only"));
  // And one with a backup destination names its folder.
  TransferPreset::Fields backup = store().selectedPreset()->fields();
  backup.backupDestinationPath = QStringLiteral("/media/second/Backups/");
  test::runTask(store().updatePreset(TransferPreset(backup)));
  EXPECT_EQ(card.summary().last(), QStringLiteral("Backup: Backups"));
  // And one that names the copies by a template shows it.
  TransferPreset::Fields named = store().selectedPreset()->fields();
  named.fileNameTemplate = QStringLiteral("{YYYY}{MM}{DD}_{SEQ}");
  test::runTask(store().updatePreset(TransferPreset(named)));
  EXPECT_EQ(card.summary().last(), QStringLiteral("Names: {YYYY}{MM}{DD}_{SEQ}"));
  // A screen reader reads each pill's text.
  const QList<Badge*> badges = card.findChildren<Badge*>();
  ASSERT_FALSE(badges.isEmpty());
  for (Badge* badge : badges) {
    if (badge->isVisible()) {
      EXPECT_EQ(QAccessible::queryAccessibleInterface(badge)->text(QAccessible::Name),
                badge->text());
    }
  }
}

TEST_F(TransferCardTest, ACaptureDatePresetShowsItsPillAndItsJobsKeepTheChoice) {
  TransferCard& card = loadedCard();
  TransferPreset::Fields byCapture = cards().fields();
  byCapture.dateSource = DateSource::captureTime;
  TransferPreset::Fields mirrored = manual().fields();
  mirrored.dateSource = DateSource::captureTime;  // without the Date layout, no date folders
  test::runTask(store().updatePreset(TransferPreset(byCapture)));
  test::runTask(store().updatePreset(TransferPreset(mirrored)));
  choose(QStringLiteral("Cards"));
  EXPECT_EQ(card.summary().mid(2, 2),
            (QStringList{QStringLiteral("Sort: Date"), QStringLiteral("Date: Capture time")}));
  answer(QStringLiteral("/card/DCIM"));
  card.pickSource();
  card.queueButton()->click();
  ASSERT_EQ(m_engine.jobs().size(), 1);
  EXPECT_EQ(job(0)->request.dateSource, DateSource::captureTime);

  choose(QStringLiteral("Manual"));
  EXPECT_FALSE(card.summary().contains(QStringLiteral("Date: Capture time")));
  choose(QStringLiteral("Basic"));
  EXPECT_FALSE(card.summary().contains(QStringLiteral("Date: Capture time")));
}

TEST_F(TransferCardTest, EveryControlHasANameAndTabFollowsTheReadingOrder) {
  TransferCard& card = loadedCard();
  // With both folders set, the start and queue buttons are enabled; disabled buttons would take no
  // part in the tab order.
  answer(QStringLiteral("/card/DCIM"));
  answer(QStringLiteral("/backup"));
  card.pickSource();
  card.pickDestination();
  EXPECT_EQ(test::unnamedControls(&card), QStringList());
  card.activateWindow();
  // Keyboard focus moves only within an active window, and activation comes from the window system
  // some time after the request.
  ASSERT_TRUE(waitUntil([&] { return card.isActiveWindow(); }));
  // (On Linux a screen reader names a drop-down by its shown entry.)
  EXPECT_EQ(card.presetDropdown()->accessibleName(), QStringLiteral("Preset"));
  const QList<QWidget*> chain = test::tabChain(card.advancedButton());
  EXPECT_TRUE(test::inReadingOrder(chain));
  EXPECT_TRUE(chain.contains(card.queueButton()));
  EXPECT_TRUE(chain.contains(card.quickPresetButtons()[2]));
}

// "Choose files…" beside the Source tile: enabled once a source is set, it opens the grid of the
// source's files under the selected preset's filters; "Import selected" starts one job for the
// checked files and Cancel adds none.
TEST_F(TransferCardTest, ChooseFilesAddsAJobForTheCheckedFilesOnly) {
  TransferCard& card = loadedCard();
  EXPECT_FALSE(card.chooseFilesButton()->isEnabled());
  const QString source = m_folder.filePath(QStringLiteral("card"));
  test::writeFile(source + "/DCIM/IMG_1.JPG", "one");
  test::writeFile(source + "/DCIM/IMG_2.JPG", "two");
  test::writeFile(source + "/DCIM/IMG_3.TXT", "left out by the preset's extensions");
  choose(QStringLiteral("Manual"));  // .cr3, .arw and .jpg only
  answer(source);
  answer(m_folder.filePath(QStringLiteral("photos")));
  card.pickSource();
  card.pickDestination();
  ASSERT_TRUE(card.chooseFilesButton()->isEnabled());

  auto openGrid = [&]() -> card_preview::CardPreviewDialog* {
    card.chooseFilesButton()->click();
    card_preview::CardPreviewDialog* dialog = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      dialog = card.findChild<card_preview::CardPreviewDialog*>();
      return dialog != nullptr && dialog->isListed();
    }));
    return dialog;
  };
  card_preview::CardPreviewDialog* dialog = openGrid();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->grid()->items().size(), 2);
  dialog->cancelButton()->click();
  ASSERT_TRUE(
      waitUntil([&] { return card.findChild<card_preview::CardPreviewDialog*>() == nullptr; }));
  EXPECT_TRUE(m_engine.jobs().isEmpty());

  dialog = openGrid();
  ASSERT_NE(dialog, nullptr);
  dialog->grid()->setChecked(0, false);
  dialog->importButton()->click();
  ASSERT_TRUE(waitUntil([&] { return m_engine.jobs().size() == 1; }));
  EXPECT_EQ(job(0)->request.selectedFiles, QStringList{"DCIM/IMG_2.JPG"});
  EXPECT_EQ(job(0)->request.source, source);
  EXPECT_EQ(job(0)->request.includeExtensions, manual().includeExtensions());
  ASSERT_TRUE(waitUntil([&] { return isFinished(job(0)->status); }, 30000));
  EXPECT_EQ(job(0)->status, TransferStatus::completed);
  // (The preset mirrors the source's folders.)
  EXPECT_EQ(QDir(m_folder.filePath(QStringLiteral("photos/DCIM"))).entryList(QDir::Files),
            QStringList{"IMG_2.JPG"});
}

TEST(PresetText, ParsesListsAndNamesValues) {
  // Entries are trimmed, put in lower case and given a leading dot before duplicates are dropped,
  // so "JPG" and ".jpg" become one entry; empty ones vanish.
  EXPECT_EQ(parseExtensions(QStringLiteral("JPG, .jpg, , arw")),
            (QStringList{QStringLiteral(".jpg"), QStringLiteral(".arw")}));
  EXPECT_EQ(parseExtensions(QStringLiteral(" ,, ")), QStringList());
  // Folders are treated alike but get no dot, while one already there, as in ".hidden", is kept.
  EXPECT_EQ(parseFolders(QStringLiteral("Cache, thumbnails ,cache,,.hidden")),
            (QStringList{QStringLiteral("cache"), QStringLiteral("thumbnails"),
                         QStringLiteral(".hidden")}));
  // A space goes only between a small letter and a capital: "aBC" splits once, as B and C are both
  // capitals, and "x9Y" not at all, as a digit stands before the Y.
  const std::pair<const char*, const char*> names[] = {
      {"byDate", "By Date"}, {"rename", "Rename"}, {"", ""}, {"aBC", "A BC"}, {"x9Y", "X9Y"}};
  for (const auto& [name, pretty] : names) {
    EXPECT_EQ(prettyEnum(QString::fromLatin1(name)), QString::fromLatin1(pretty)) << name;
  }
  TransferPreset::Fields blank;
  // A base of nothing but spaces counts as no base, so the hint is the same as without a preset.
  blank.baseDestinationPath = QStringLiteral("  ");
  EXPECT_EQ(destinationHint(TransferPreset(blank)), QStringLiteral("Choose destination folder"));
  EXPECT_EQ(destinationHint(std::nullopt), QStringLiteral("Choose destination folder"));
}

}  // namespace
}  // namespace corvanta
