// The "Choose files to import" dialog offscreen over a real folder and a real import history:
// what starts checked, the keys, the mouse, the check buttons, the bottom line, and a screen
// reader's check boxes whose toggle action checks a tile as a click does.

#include "ui/card_preview/card_preview_dialog.h"

#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine.h"
#include "ui/card_preview/thumbnail_grid.h"
#include "ui/card_preview/thumbnail_loader.h"

#include "support/accessibility.h"
#include "support/files.h"
#include "support/media_files.h"
#include "support/run_task.h"
#include "support/wait.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace corvanta::card_preview {
namespace {

using test::waitUntil;
using test::writeFile;

class CardPreviewDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    card = m_dir.filePath("card");
    // Five shots on one day: a raw pair (with a sidecar), three photos, a clip; then one the
    // next day.
    writeFile(card + "/DCIM/IMG_0001.CR3", QByteArray(3000, 'r'));
    writeFile(card + "/DCIM/IMG_0001.JPG", test::jpegWithDates({"2024:03:07 14:05:09", {}, {}}));
    writeFile(card + "/DCIM/IMG_0001.XMP", "<x/>");
    writeFile(card + "/DCIM/IMG_0002.JPG", test::jpegWithDates({"2024:03:07 14:06:00", {}, {}}));
    writeFile(card + "/DCIM/IMG_0003.JPG", test::jpegWithDates({"2024:03:07 14:07:00", {}, {}}));
    writeFile(card + "/DCIM/IMG_0004.JPG", test::jpegWithDates({"2024:03:07 14:08:00", {}, {}}));
    writeFile(card + "/DCIM/IMG_0005.JPG", test::jpegWithDates({"2024:03:08 09:00:00", {}, {}}));
    // IMG_0002 was imported before.
    historyPath = m_dir.filePath("data/import_history.sqlite3");
    TransferEngine engine(TransferEngine::Options{QString(), &Clock::system(), historyPath});
    engine.addJob(JobRequest{.source = card,
                             .destination = m_dir.filePath("earlier"),
                             .selectedFiles = {"DCIM/IMG_0002.JPG"}},
                  true);
    ASSERT_TRUE(waitUntil([&] { return isFinished(engine.jobs().first()->status); }, 30000));
    test::runTask(engine.close());

    page.resize(1366, 768);
    page.show();
    // The keys go to the focused tile of the active window, as for a user.
    page.activateWindow();
    ASSERT_TRUE(waitUntil([this] { return page.isActiveWindow(); }));
  }

  void TearDown() override {
    if (m_dialog) {
      QTest::keyClick(m_dialog, Qt::Key_Escape);
      waitUntil([this] { return m_dialog.isNull(); }, 2000);
    }
    // The thumbnail reads still under way end, and their tasks with them.
    ioPool().waitForDone(10000);
    test::spin(50);
  }

  CardPreviewDialog& open() {
    CardPreviewDialog::Inputs inputs;
    inputs.request.source = card;
    inputs.list = [history = std::make_shared<const ImportHistory>(historyPath)](
                      const JobRequest& request) { return listCard(request, history); };
    m_dialog = new CardPreviewDialog(inputs, &page);
    requested = std::make_unique<QSignalSpy>(m_dialog.data(), &CardPreviewDialog::importRequested);
    m_dialog->start();
    EXPECT_TRUE(waitUntil([this] { return m_dialog->isListed() && m_dialog->isArranged(); }));
    return *m_dialog;
  }

  // Which shots are checked, as a line of 0 and 1.
  QString checks() const {
    QString line;
    for (const bool on : m_dialog->grid()->checks()) {
      line += on ? u'1' : u'0';
    }
    return line;
  }

  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(m_dialog->grid(), Qt::Key(key), modifiers);
  }

  QTemporaryDir m_dir;
  QString card;
  QString historyPath;
  QWidget page;
  QPointer<CardPreviewDialog> m_dialog;
  std::unique_ptr<QSignalSpy> requested;
};

TEST_F(CardPreviewDialogTest, TheImportedBeforeStartUncheckedAndTheKeysSetTheChecks) {
  CardPreviewDialog& dialog = open();
  ThumbnailGrid* grid = dialog.grid();
  ASSERT_EQ(grid->items().size(), 5);
  EXPECT_EQ(grid->items()[0].relativePaths(),
            (QStringList{"DCIM/IMG_0001.CR3", "DCIM/IMG_0001.JPG", "DCIM/IMG_0001.XMP"}));
  EXPECT_EQ(checks(), "10111") << "IMG_0002 was imported before";
  EXPECT_EQ(dialog.selectionLine()->text().left(24), "6 of 7 files selected · ");
  EXPECT_EQ(ThumbnailGrid::dayHeading({QDate(2024, 3, 7), 0, 4, 6, 5'100'000'000}),
            "Thursday 7 March 2024 · 6 files · 5.1 GB");
  EXPECT_TRUE(grid->hasFocus());

  // The arrows move, Space toggles; Shift extends a range that Space then checks or unchecks.
  key(Qt::Key_Right);
  key(Qt::Key_Space);
  EXPECT_EQ(checks(), "11111");
  key(Qt::Key_Space);
  EXPECT_EQ(checks(), "10111");
  key(Qt::Key_Right, Qt::ShiftModifier);
  key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_TRUE(grid->isSelected(1) && grid->isSelected(2) && grid->isSelected(3));
  EXPECT_FALSE(grid->isSelected(0) || grid->isSelected(4));
  key(Qt::Key_Space);  // one of them is unchecked: all get checked
  EXPECT_EQ(checks(), "11111");
  key(Qt::Key_Space);
  EXPECT_EQ(checks(), "10001");
  // Down from the last tile of a day's row goes to the next day's tile; Ctrl+A selects every tile.
  key(Qt::Key_Down);
  EXPECT_EQ(grid->currentItem(), 4);
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_Space);
  EXPECT_EQ(checks(), "11111");

  // The buttons: None, New only, All.
  dialog.noneButton()->click();
  EXPECT_EQ(checks(), "00000");
  EXPECT_FALSE(dialog.importButton()->isEnabled()) << "nothing to import";
  EXPECT_TRUE(dialog.selectionLine()->text().startsWith("0 of 7 files selected"));
  dialog.newOnlyButton()->click();
  EXPECT_EQ(checks(), "10111");
  dialog.allButton()->click();
  EXPECT_EQ(checks(), "11111");

  // Enter imports the checked shots' files, every file of each.
  key(Qt::Key_Home);
  key(Qt::Key_Space);
  key(Qt::Key_Return);
  ASSERT_EQ(requested->size(), 1);
  EXPECT_EQ(requested->at(0).at(0).toStringList(),
            (QStringList{"DCIM/IMG_0002.JPG", "DCIM/IMG_0003.JPG", "DCIM/IMG_0004.JPG",
                         "DCIM/IMG_0005.JPG"}));
  EXPECT_TRUE(waitUntil([this] { return m_dialog.isNull(); }));
}

TEST_F(CardPreviewDialogTest, ClicksCheckAndShiftClickSelectsARange) {
  CardPreviewDialog& dialog = open();
  ThumbnailGrid* grid = dialog.grid();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(2).center());
  EXPECT_EQ(checks(), "10011");
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                    grid->tileRect(4).center());
  EXPECT_EQ(checks(), "10011") << "a range is selected, not toggled";
  EXPECT_TRUE(grid->isSelected(2) && grid->isSelected(3) && grid->isSelected(4));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    grid->tileRect(3).center());
  EXPECT_FALSE(grid->isSelected(3));
  key(Qt::Key_Space);
  EXPECT_EQ(checks(), "10111");
  EXPECT_EQ(grid->itemAt(QPoint(1, 1)), -1) << "the heading is no tile";

  // Escape closes without importing.
  QTest::keyClick(grid, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([this] { return m_dialog.isNull(); }));
  EXPECT_EQ(requested->size(), 0);
}

TEST_F(CardPreviewDialogTest, AScreenReaderMeetsEachTileAsACheckBoxItCanToggle) {
  CardPreviewDialog& dialog = open();
  ThumbnailGrid* grid = dialog.grid();
  EXPECT_EQ(test::unnamedControls(&dialog), QStringList());
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), 5);
  QAccessibleInterface* second = list->child(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->role(), QAccessible::CheckBox);
  const qint64 bytes = QFileInfo(card + "/DCIM/IMG_0002.JPG").size();
  EXPECT_EQ(second->text(QAccessible::Name),
            QStringLiteral("IMG_0002.JPG, 14:06:00, %1 B, imported before").arg(bytes));
  EXPECT_EQ(list->child(0)->text(QAccessible::Name).section(u',', 0, 1), "IMG_0001.CR3, 14:05:09");
  EXPECT_EQ(list->indexOfChild(second), 1);
  EXPECT_EQ(second->parent(), list);
  EXPECT_TRUE(second->state().checkable);
  EXPECT_FALSE(second->state().checked);

  QAccessibleActionInterface* actions = second->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  actions->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(second->state().checked);
  EXPECT_EQ(checks(), "11111");
  EXPECT_EQ(grid->currentItem(), 1) << "as a click: the tile becomes the current one";
  actions->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(checks(), "10111");
  EXPECT_EQ(list->childAt(grid->viewport()->mapToGlobal(grid->tileRect(3).center()).x(),
                          grid->viewport()->mapToGlobal(grid->tileRect(3).center()).y()),
            list->child(3));

  // Tab: the grid, the check buttons, then the actions.
  const QList<QWidget*> chain = test::tabChain(grid);
  EXPECT_EQ(chain,
            (QList<QWidget*>{grid, dialog.allButton(), dialog.noneButton(), dialog.newOnlyButton(),
                             dialog.cancelButton(), dialog.importButton()}));
}

// The grid shows the listing before any file is opened, in the files' times; each tile's capture
// time comes with its thumbnail; the move into capture-time order, once every one has come, keeps
// the checks, the selection and the current tile with their shots.
TEST_F(CardPreviewDialogTest, TheListingShowsFirstAndTheCaptureOrderKeepsTheUsersPlace) {
  // The files' times put IMG_0005 (taken on the 8th) first, on the 1st.
  const QDateTime first(QDate(2024, 3, 1), QTime(10, 0));
  const QStringList names{"IMG_0005.JPG", "IMG_0004.JPG", "IMG_0003.JPG", "IMG_0002.JPG"};
  for (qsizetype i = 0; i < names.size(); ++i) {
    test::setModified(card + "/DCIM/" + names[i], first.addSecs(60 * i));
  }
  for (const char* name : {"IMG_0001.CR3", "IMG_0001.JPG", "IMG_0001.XMP"}) {
    test::setModified(card + "/DCIM/" + name, first.addSecs(600));
  }
  const CardListing listing = test::runTask(listCard(JobRequest{.source = card}, nullptr));
  // Every thread of the I/O pool held, so that no header is read until the test lets go.
  QSemaphore release;
  for (int i = 0; i < ioPool().maxThreadCount(); ++i) {
    ioPool().start([&release] { release.acquire(); });
  }
  CardPreviewDialog::Inputs inputs;
  inputs.request.source = card;
  inputs.list = [listing](const JobRequest&) -> QCoro::Task<CardListing> { co_return listing; };
  m_dialog = new CardPreviewDialog(inputs, &page);
  m_dialog->start();
  const bool listed = waitUntil([this] { return m_dialog->isListed(); });
  ThumbnailGrid* grid = m_dialog->grid();
  QStringList order;
  for (const PreviewItem& item : grid->items()) {
    order.append(item.name());
  }
  const QString heading = ThumbnailGrid::dayHeading(grid->days().first());
  const QString firstTile = grid->accessibleTextOf(0);
  // The user unchecks a tile and selects two meanwhile, from IMG_0003 to IMG_0004 (current).
  grid->setChecked(0, false);
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  key(Qt::Key_Left, Qt::ShiftModifier);
  const bool arrangedEarly = m_dialog->isArranged();
  release.release(ioPool().maxThreadCount());
  ASSERT_TRUE(listed);
  EXPECT_FALSE(arrangedEarly);
  EXPECT_EQ(order, (QStringList{"IMG_0005.JPG", "IMG_0004.JPG", "IMG_0003.JPG", "IMG_0002.JPG",
                                "IMG_0001.CR3"}));
  EXPECT_TRUE(heading.startsWith("Friday 1 March 2024 · 7 files")) << qPrintable(heading);
  EXPECT_TRUE(firstTile.startsWith("IMG_0005.JPG, 10:00:00")) << qPrintable(firstTile);

  ASSERT_TRUE(waitUntil([this] { return m_dialog->isArranged(); }));
  order.clear();
  for (const PreviewItem& item : grid->items()) {
    order.append(item.name());
  }
  EXPECT_EQ(order, (QStringList{"IMG_0001.CR3", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG",
                                "IMG_0005.JPG"}));
  EXPECT_EQ(grid->days().size(), 2);
  EXPECT_EQ(grid->accessibleTextOf(4).left(22), "IMG_0005.JPG, 09:00:00");
  EXPECT_EQ(checks(), "11110") << "IMG_0005 stays unchecked";
  ASSERT_GE(grid->currentItem(), 0);
  EXPECT_EQ(grid->items()[grid->currentItem()].name(), "IMG_0004.JPG");
  EXPECT_TRUE(grid->isSelected(2) && grid->isSelected(3));
  EXPECT_FALSE(grid->isSelected(0) || grid->isSelected(1) || grid->isSelected(4));
  // The range goes on from where it was anchored, IMG_0003, now before IMG_0004.
  key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_TRUE(grid->isSelected(2) && grid->isSelected(3) && grid->isSelected(4));
  EXPECT_FALSE(grid->isSelected(1));
}

TEST_F(CardPreviewDialogTest, AnEmptyFolderSaysSoAndAnUnreadableOneToo) {
  card = m_dir.filePath("empty");
  QDir().mkpath(card);
  CardPreviewDialog& empty = open();
  EXPECT_EQ(empty.statusLine()->text(), "There are no files to import here.");
  EXPECT_FALSE(empty.importButton()->isEnabled());
  EXPECT_FALSE(empty.allButton()->isEnabled());
  QTest::keyClick(m_dialog, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([this] { return m_dialog.isNull(); }));

  card = m_dir.filePath("gone");
  CardPreviewDialog::Inputs inputs;
  inputs.request.source = card;
  inputs.list = [](const JobRequest& request) { return listCard(request, nullptr); };
  m_dialog = new CardPreviewDialog(inputs, &page);
  m_dialog->start();
  EXPECT_TRUE(waitUntil([this] {
    return m_dialog->statusLine()->text().startsWith("The folder could not be read");
  }));
}

TEST_F(CardPreviewDialogTest, ThumbnailsAreReadTwoAtATimeAndEveryShotIsLookedAtOnce) {
  CardPreviewDialog& dialog = open();
  ThumbnailLoader* loader = dialog.loader();
  ASSERT_NE(loader, nullptr);
  ASSERT_TRUE(waitUntil([&] { return loader->isDone(); }));
  EXPECT_EQ(loader->mostReadsAtOnce(), ThumbnailLoader::readsAtOnce) << "two, never more";
  EXPECT_EQ(loader->readsStarted(), 5) << "each shot once";
  // The plain JPEGs decode (they embed no preview); the raw pair shows its JPEG.
  for (qsizetype i = 0; i < 5; ++i) {
    EXPECT_FALSE(loader->hasNone(i)) << i;
    EXPECT_NE(loader->thumbnail(i), nullptr) << i;
  }
}

}  // namespace
}  // namespace corvanta::card_preview
