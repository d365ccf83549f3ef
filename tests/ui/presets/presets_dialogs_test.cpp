/*
 * Drives the real presets dialog, its preset editor and single preset rows through clicks and
 * keys, then checks both what the widgets show and what the store holds. Each fixture test starts
 * from the transfer card: pressing "Manage" opens the dialog as a child of the card, and "New
 * preset" or a row's edit button opens the editor under that same card, so both are found by
 * searching the card's children. Saving is asynchronous, so a test first waits for the store to
 * show the change, then calls settle() to let the write end before the next step. The rows are
 * built anew when the store changes, so they are asked from the dialog again after an action.
 */
#include "ui/presets/manage_presets_dialog.h"

#include "support/accessibility.h"
#include "support/card_fixture.h"
#include "support/loop_volume.h"
#include "support/platform.h"
#include "ui/presets/preset_editor.h"
#include "ui/presets/preset_row.h"
#include "ui/widgets/badge.h"
#include "ui/widgets/small_chip_button.h"
#include "ui/widgets/toggle_switch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace corvanta {
namespace {

using test::waitUntil;

// Relies on the four presets the base fixture loads, in the order Basic, Cards, Manual, Six. The
// row numbers used in the tests, such as 1 for "Cards" and 3 for "Six", come from that order.
class PresetsDialogTest : public test::CardFixture {
protected:
  // The card's "Manage" pressed: the dialog it opens.
  ManagePresetsDialog* openDialog() {
    loadedCard().manageButton()->click();
    auto* dialog = m_card->findChild<ManagePresetsDialog*>();
    // EXPECT and not ASSERT, since gtest's fatal checks need a function that returns void. After a
    // failure the pointer is still returned, even when it is null.
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog != nullptr && dialog->isVisible());
    return dialog;
  }

  // The editor, opened on the same page above the presets dialog.
  PresetEditor* editorOf(ManagePresetsDialog* dialog) {
    // The editor is searched under the card below, which matches only as long as both dialogs
    // share that parent.
    EXPECT_EQ(dialog->parentWidget(), m_card.get());
    PresetEditor* editor = nullptr;
    // Looks the editor up again at each poll and requires it to be visible, so one that exists but
    // is not shown yet does not end the wait. After a timeout the result can be null, which is why
    // the tests assert on it before using it.
    waitUntil([&] {
      editor = m_card->findChild<PresetEditor*>();
      return editor != nullptr && editor->isVisible();
    });
    return editor;
  }

  static QStringList names(const ManagePresetsDialog* dialog) {
    QStringList names;
    for (const PresetRow* row : dialog->rows()) {
      names << row->text();
    }
    return names;
  }

  // Gives the index of the first selected row, or -1 when none is, so comparing it with an index
  // also proves that some row is marked.
  static int checkedRow(const ManagePresetsDialog* dialog) {
    for (int i = 0; i < dialog->rows().size(); ++i) {
      if (dialog->rows()[i]->isSelected()) {
        return i;
      }
    }
    return -1;
  }

  // Asks whether the editor still exists, not whether it is visible: a closed editor counts as
  // open until it is destroyed. Tests therefore wait for this to turn false instead of checking it
  // once.
  bool editorOpen() const { return m_card->findChild<PresetEditor*>() != nullptr; }

  // A click on the page outside a dialog's box: it lands on the barrier of the topmost dialog.
  void clickOutside() {
    // childAt() gives the deepest visible widget at that point of the card, so whatever lies on
    // top receives the click. The point is near the corner to stay clear of the centre, and is
    // mapped from the card's coordinates to the target's own.
    QWidget* target = m_card->childAt(4, 4);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(m_card.get(), QPoint(4, 4)));
  }

  // Waits for the store's write to end after an action of the dialog.
  void settle() { test::runTask(store().whenLoaded()); }
};

TEST_F(PresetsDialogTest, RowsShowEachPresetAndTheSelection) {
  ManagePresetsDialog* dialog = openDialog();
  EXPECT_EQ(dialog->title(), QStringLiteral("Presets"));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("presetsTitle"))->text(),
            QStringLiteral("Presets"));
  EXPECT_EQ(names(dialog), (QStringList{QStringLiteral("Basic"), QStringLiteral("Cards"),
                                        QStringLiteral("Manual"), QStringLiteral("Six")}));
  EXPECT_EQ(checkedRow(dialog), 0);
  EXPECT_FALSE(dialog->emptyText()->isVisible());
  // A label narrower than its size hint would cut its text, so the width is compared as well as
  // the text.
  for (const PresetRow* row : dialog->rows()) {
    const auto* name = row->findChild<QLabel*>(QStringLiteral("presetName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), row->text());
    EXPECT_GE(name->width(), name->sizeHint().width()) << "the whole name shows";
  }

  const QList<PresetRow*>& rows = dialog->rows();
  const QString bullet = QStringLiteral(" \u2022 ");
  // A preset without a base reads "Manual", one without sorting "None", and one without an
  // extension filter "All".
  EXPECT_EQ(rows[0]->summary(), "Base: Manual" + bullet + "Sort: None" + bullet + "Ext: All");
  EXPECT_EQ(rows[1]->summary(),
            "Base: /media/photos" + bullet + "Sort: Date" + bullet + "Ext: .cr3, .arw, .jpg, .mp4");
  // Four extensions are the limit: "Cards" has exactly four and lists them whole, while "Six" has
  // more, so its first four are followed by an ellipsis.
  EXPECT_EQ(rows[3]->summary(),
            "Base: /srv/six" + bullet + "Sort: None" + bullet + "Ext: .a, .b, .c, .d\u2026");

  // The built-in row: a "Basic" pill, and neither edit nor delete.
  const auto* pill = rows[0]->findChild<Badge*>(QStringLiteral("basicPill"));
  ASSERT_NE(pill, nullptr);
  EXPECT_EQ(pill->text(), QStringLiteral("Basic"));
  // Null means that the built-in row has no such button at all, not that it is hidden or disabled.
  EXPECT_EQ(rows[0]->editButton(), nullptr);
  EXPECT_EQ(rows[0]->deleteButton(), nullptr);
  EXPECT_EQ(rows[1]->findChild<Badge*>(QStringLiteral("basicPill")), nullptr);
  ASSERT_NE(rows[1]->editButton(), nullptr);
  EXPECT_EQ(rows[1]->editButton()->toolTip(), QStringLiteral("Edit"));
  ASSERT_NE(rows[1]->deleteButton(), nullptr);
  EXPECT_EQ(rows[1]->deleteButton()->toolTip(), QStringLiteral("Delete"));

  // Tapping a row selects it and the dialog stays open.
  rows[2]->click();
  EXPECT_EQ(store().selectedPresetId(), manual().id());
  EXPECT_EQ(checkedRow(dialog), 2);
  EXPECT_TRUE(dialog->isVisible());
  // Asked from the dialog again, because the click above changed the selection in the store and
  // the rows may have been replaced since.
  dialog->rows()[0]->click();
  EXPECT_EQ(checkedRow(dialog), 0);
  settle();

  EXPECT_EQ(test::unnamedControls(dialog), QStringList());
  // Qt reports a focus widget only while one of the application's windows is active, and
  // activation arrives through the event loop, so it is waited for before the Tab order is walked.
  dialog->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return dialog->isActiveWindow(); }));
  const QList<QWidget*> chain = test::tabChain(dialog->rows()[0]);
  EXPECT_TRUE(test::inReadingOrder(chain));
  EXPECT_TRUE(chain.contains(dialog->newPresetButton()));
}

// Follows one preset through its whole life: created at row 4, edited twice, reopened and
// cancelled, then left in place while two others are deleted. "Cards" is selected first so that
// any unwanted move of the selection shows.
TEST_F(PresetsDialogTest, NewEditAndDeleteChangeTheStoreAtOnce) {
  ManagePresetsDialog* dialog = openDialog();
  dialog->rows()[1]->click();  // "Cards" selected

  // New preset: a blank name saves as "Preset", appended and not selected.
  dialog->newPresetButton()->click();
  PresetEditor* editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->title(), QStringLiteral("New preset"));
  EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("editorTitle"))->text(),
            QStringLiteral("New preset"));
  EXPECT_EQ(QApplication::focusWidget(), editor->nameInput());
  EXPECT_TRUE(editor->saveButton()->isEnabled());
  // Extensions are normalised on saving: lower case, a leading dot, and duplicates dropped. ".JPG"
  // and "jpg" both become ".jpg", so three entries are saved as two.
  editor->includeInput()->setText(QStringLiteral(".JPG, jpg, cr3"));
  editor->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return store().presets().size() == 5; }));
  settle();
  // Held as a copy, so that the id can be compared after the store's own entry has been edited.
  const TransferPreset added = store().presets().last();
  EXPECT_EQ(added.name(), QStringLiteral("Preset"));
  EXPECT_EQ(added.includeExtensions(),
            (QStringList{QStringLiteral(".jpg"), QStringLiteral(".cr3")}));
  EXPECT_FALSE(added.id().isEmpty());
  EXPECT_FALSE(added.isSystemPreset());
  EXPECT_TRUE(added.isEditable() && added.isDeletable());
  EXPECT_EQ(names(dialog).last(), QStringLiteral("Preset"));
  // Still "Cards": the new preset joined the end of the list without taking the selection.
  EXPECT_EQ(checkedRow(dialog), 1);

  // Edit: it reopens with the lists joined by commas; saving keeps id, place and selection.
  dialog->rows()[4]->editButton()->click();
  editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->title(), QStringLiteral("Edit preset"));
  EXPECT_EQ(editor->includeInput()->text(), QStringLiteral(".jpg,.cr3"));
  // The spaces around the name are there to be trimmed: the store ends up with "Weddings". The
  // backup path below is treated the same way.
  editor->nameInput()->setText(QStringLiteral("  Weddings "));
  // Chosen by its label, so the order of the list does not matter. findText() gives -1 for a
  // missing label, which would clear the box and make the sort mode check below fail.
  editor->sortInput()->setCurrentIndex(editor->sortInput()->findText(QStringLiteral("File type")));
  EXPECT_FALSE(editor->onlyNewFilesInput()->isChecked());
  EXPECT_EQ(editor->onlyNewFilesInput()->accessibleName(),
            QStringLiteral("Only files not imported before"));
  QTest::keyClick(editor->onlyNewFilesInput(), Qt::Key_Space);
  // The drives safe to format needs follow the backup until chosen; eject when done is off.
  EXPECT_EQ(editor->requiredCopiesInput()->currentIndex(), 0);
  EXPECT_FALSE(editor->ejectWhenDoneInput()->isChecked());
  QTest::keyClick(editor->ejectWhenDoneInput(), Qt::Key_Space);
  EXPECT_TRUE(editor->backupInput()->text().isEmpty());
  editor->backupInput()->setText(QStringLiteral(" /media/second/Backup "));
  editor->saveButton()->click();
  // An edit leaves the number of presets at 5, so the new name is what tells that the save has
  // arrived.
  ASSERT_TRUE(waitUntil([&] { return store().presets().last().name() == "Weddings"; }));
  settle();
  EXPECT_EQ(store().presets().last().id(), added.id());
  // byFolder is the mode behind the label "File type"; "Mirror folders" is a separate choice.
  EXPECT_EQ(store().presets().last().sortMode(), SortMode::byFolder);
  EXPECT_TRUE(store().presets().last().onlyNewFiles());
  EXPECT_EQ(store().presets().last().backupDestinationPath(),
            QStringLiteral("/media/second/Backup"));
  EXPECT_TRUE(store().presets().last().ejectWhenDone());
  // fields() holds the choice as stored, requiredCopies() the number in force. With nothing chosen
  // and a backup path set, the first stays unset while the second gives 2.
  EXPECT_EQ(store().presets().last().fields().requiredCopies, std::nullopt);
  EXPECT_EQ(store().presets().last().requiredCopies(), 2);
  // A choice made is kept, and shown again.
  dialog->rows()[4]->editButton()->click();
  editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->ejectWhenDoneInput()->isChecked());
  editor->requiredCopiesInput()->setCurrentIndex(
      editor->requiredCopiesInput()->findText(QStringLiteral("Verified copies on 1 drive")));
  editor->saveButton()->click();
  // An unset optional does not equal 1, so this holds only once the explicit choice is stored.
  ASSERT_TRUE(waitUntil([&] { return store().presets().last().fields().requiredCopies == 1; }));
  settle();
  dialog->rows()[4]->editButton()->click();
  editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->requiredCopiesInput()->currentText(),
            QStringLiteral("Verified copies on 1 drive"));
  editor->cancelButton()->click();
  settle();
  // Neither the two edits nor the cancelled one added an entry: the four presets of the fixture
  // and the new one remain.
  EXPECT_EQ(store().presets().size(), 5);
  EXPECT_EQ(store().selectedPresetId(), cards().id());
  EXPECT_EQ(names(dialog)[4], QStringLiteral("Weddings"));

  // Delete another one: the mark stays; delete the selected one: it moves to the first row.
  dialog->rows()[2]->deleteButton()->click();
  // Row 2 is "Manual". It lies below the selected "Cards", whose row number therefore stays 1.
  ASSERT_TRUE(waitUntil([&] { return store().presets().size() == 4; }));
  EXPECT_EQ(checkedRow(dialog), 1);
  // Row 1 is "Cards", the selected preset. Without it the list is Basic, Six, Weddings, and the
  // selection falls back to row 0 instead of going to "Six", which moves up into row 1.
  dialog->rows()[1]->deleteButton()->click();
  ASSERT_TRUE(waitUntil([&] { return store().presets().size() == 3; }));
  settle();
  EXPECT_EQ(names(dialog), (QStringList{QStringLiteral("Basic"), QStringLiteral("Six"),
                                        QStringLiteral("Weddings")}));
  EXPECT_EQ(checkedRow(dialog), 0);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(PresetsDialogTest, ABackupOnACameraCardIsRefusedWithAMessage) {
  // A volume of its own with a DCIM folder at its top is a camera card, as the watcher sees one.
  const QString card = m_folder.filePath(QStringLiteral("card"));
  test::TmpfsVolume volume(card, QStringLiteral("1m"));
  // Without the mount the folder would be part of the volume around it and not a card of its own,
  // so the test is skipped and not failed.
  if (!volume.mounted) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  ASSERT_TRUE(QDir().mkpath(card + QStringLiteral("/DCIM/100CANON")));
  // A link from outside the card to its DCIM folder, used below for a path that reaches the card
  // only when links are followed.
  ASSERT_TRUE(QFile::link(card + QStringLiteral("/DCIM"), m_folder.filePath("intoCard")));
  ManagePresetsDialog* dialog = openDialog();
  dialog->newPresetButton()->click();
  // Watched: an editor that saved is gone.
  const QPointer<PresetEditor> editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  editor->nameInput()->setText(QStringLiteral("Two copies"));
  // Belongs to the editor, so it may be used only while the editor is alive.
  QLabel* warning = editor->backupWarning();
  // Three ways onto the card: its top folder, a folder whose last parts do not exist yet, and a
  // path through the link. In the last one intoCard leads to card/DCIM, so ".." is the card and
  // the backup would land in card/Backup. Shortening the text alone would give a Backup folder
  // beside the card and miss it.
  for (const QString& backup : {card, card + QStringLiteral("/Backup/not made yet"),
                                m_folder.filePath(QStringLiteral("intoCard/../Backup"))}) {
    SCOPED_TRACE(backup.toStdString());
    // Hidden by hand, or the message of the previous round would end the wait below before this
    // save has been judged.
    warning->hide();
    editor->backupInput()->setText(backup);
    editor->saveButton()->click();
    // Ends on either outcome, saved or refused. The editor is tested first, because the label is
    // gone with it and must not be touched then.
    ASSERT_TRUE(waitUntil([&] { return !editor || warning->isVisible(); }));
    ASSERT_TRUE(editor) << "saved";
    EXPECT_TRUE(warning->text().startsWith(QStringLiteral("This folder is on a camera card")));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(store().presets().size(), 4);
  }
  // Typing in the field takes the message away; a folder beside the card is saved.
  QTest::keyClick(editor->backupInput(), Qt::Key_End);
  QTest::keyClicks(editor->backupInput(), QStringLiteral("x"));
  EXPECT_FALSE(warning->isVisible());
  // The name begins with "card" but is a folder beside it, so a mere comparison of the paths'
  // beginnings would refuse it wrongly.
  editor->backupInput()->setText(m_folder.filePath(QStringLiteral("cardBackup")));
  editor->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return store().presets().size() == 5; }));
  settle();
  EXPECT_EQ(store().presets().last().backupDestinationPath(),
            m_folder.filePath(QStringLiteral("cardBackup")));
}

TEST_F(PresetsDialogTest, TheKeyboardSelectsSavesAndFindsItsWayBack) {
  ManagePresetsDialog* dialog = openDialog();
  // Space on a row chooses it, and the focus stays on that row, made anew with the store's change.
  dialog->rows()[1]->setFocus();
  // Sent to whatever holds the focus, not to the row directly, so the test fails if the row did
  // not take it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return store().selectedPresetId() == cards().id(); }));
  settle();
  ASSERT_EQ(checkedRow(dialog), 1);
  EXPECT_EQ(QApplication::focusWidget(), dialog->rows()[1]);
  // Enter on a row chooses it too.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // Three Tabs lead from one row to the next, as the edit and delete buttons of row 1 are stops in
  // between.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  const PresetRow* third = dialog->rows()[2];
  ASSERT_EQ(QApplication::focusWidget(), third);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return store().selectedPresetId() == third->presetId(); }));
  settle();

  // A name typed into a new preset, then Enter, saves it; the focus goes back to "New".
  dialog->newPresetButton()->setFocus();
  QTest::keyClick(dialog->newPresetButton(), Qt::Key_Space);
  PresetEditor* editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  // The name field must have the focus by itself, since the user is expected to type at once after
  // opening the editor.
  ASSERT_EQ(QApplication::focusWidget(), editor->nameInput());
  QTest::keyClicks(editor->nameInput(), QStringLiteral("Weddings"));
  QTest::keyClick(editor->nameInput(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return store().presets().last().name() == "Weddings"; }));
  settle();
  EXPECT_TRUE(editor == nullptr || !editorOpen());
  EXPECT_EQ(QApplication::focusWidget(), dialog->newPresetButton());

  // Escape closes the dialog.
  const QPointer<ManagePresetsDialog> open(dialog);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  // Both ends of the dialog are accepted: destroyed already, which empties the QPointer, or
  // finished and still waiting to be destroyed.
  EXPECT_TRUE(open.isNull() || open->isFinished());
}

TEST_F(PresetsDialogTest, TheEditorShowsItsFieldsAndCancelChangesNothing) {
  ManagePresetsDialog* dialog = openDialog();
  // The presets and the selection as they were before any editor opened; each way of cancelling
  // below is compared with this.
  const PresetStore::Contents before{store().presets(), store().selectedPresetId()};
  dialog->rows()[1]->editButton()->click();
  PresetEditor* editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  EXPECT_LE(editor->box()->width(), 640);
  EXPECT_LE(editor->box()->height(), 720);
  EXPECT_EQ(editor->nameInput()->text(), QStringLiteral("Cards"));
  EXPECT_EQ(test::slashes(editor->baseInput()->placeholderText()),
            QStringLiteral("Choose a folder"));
  EXPECT_EQ(test::slashes(editor->templateInput()->placeholderText()),
            QStringLiteral("Photos/{YYYY}/{MM}/{DD}/{SOURCE_NAME}"));
  EXPECT_NE(editor->findChild<QLabel*>(QStringLiteral("templateTokens")), nullptr);
  EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("templateTokens"))->text(),
            QStringLiteral("Tokens: {YYYY} {MM} {DD} {DATE} {SOURCE_NAME} {CARD_NAME}"));
  EXPECT_EQ(editor->includeInput()->placeholderText(), QStringLiteral(".cr3,.arw,.jpg,.mp4"));
  EXPECT_EQ(editor->excludeInput()->placeholderText(),
            QStringLiteral("cache, thumbnails, proxies"));
  EXPECT_EQ(editor->excludeInput()->text(), QStringLiteral("cache,thumbnails"));
  QStringList duplicates;
  for (int i = 0; i < editor->duplicatesInput()->count(); ++i) {
    duplicates << editor->duplicatesInput()->itemText(i);
  }
  EXPECT_EQ(duplicates, (QStringList{"Skip", "Overwrite", "Rename"}));
  EXPECT_EQ(editor->duplicatesInput()->currentText(), QStringLiteral("Skip"));
  QStringList sorts;
  for (int i = 0; i < editor->sortInput()->count(); ++i) {
    sorts << editor->sortInput()->itemText(i);
  }
  EXPECT_EQ(sorts, (QStringList{"None", "Date", "File type", "Mirror folders"}));
  EXPECT_EQ(editor->sortInput()->currentText(), QStringLiteral("Date"));
  EXPECT_TRUE(editor->autoStartInput()->isChecked());
  editor->duplicatesInput()->view();  // the lists exist once opened
  editor->sortInput()->view();
  EXPECT_EQ(test::unnamedControls(editor), QStringList());
  EXPECT_EQ(editor->autoStartInput()->accessibleName(), QStringLiteral("Auto-start"));
  // What the switch decides, beyond the subtitle's words: on hover and to a screen reader.
  const QString decides = QStringLiteral(
      "Card imports and quick presets with this preset start at once; otherwise they wait in the "
      "queue until you press Start");
  EXPECT_EQ(editor->autoStartInput()->toolTip(), decides);
  EXPECT_EQ(
      editor->autoStartInput()->accessibleDescription(),
      QStringLiteral("Preset intention; you can still Add to Queue manually. ") + decides + u'.');
  // Collects the tooltip of each label that has the subtitle's exact words. Comparing with a list
  // of one entry proves both that there is a single such label and that its tooltip is right.
  QStringList subtitles;
  for (const QLabel* text : editor->findChildren<QLabel*>()) {
    if (text->text() == QStringLiteral("Preset intention; you can still Add to Queue manually.")) {
      subtitles << text->toolTip();
    }
  }
  EXPECT_EQ(subtitles, QStringList{decides}) << "the subtitle keeps its words";

  // "Pick" puts the chosen folder in place; a cancelled picker leaves it.
  answer(QStringLiteral("/picked/base"));
  editor->pickButton()->click();
  EXPECT_EQ(editor->baseInput()->text(), QStringLiteral("/picked/base"));
  answer(std::nullopt);
  editor->pickButton()->click();
  EXPECT_EQ(editor->baseInput()->text(), QStringLiteral("/picked/base"));
  // The backup destination's own "Pick" fills its own field.
  answer(QStringLiteral("/picked/backup"));
  editor->pickBackupButton()->click();
  EXPECT_EQ(editor->backupInput()->text(), QStringLiteral("/picked/backup"));
  EXPECT_EQ(editor->baseInput()->text(), QStringLiteral("/picked/base"));
  // With the two picked folders above, this gives Cancel three changes to drop.
  editor->autoStartInput()->click();
  editor->cancelButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !editorOpen(); }));
  EXPECT_EQ(store().presets(), before.presets);

  // The close icon, Escape and a click outside the editor cancel too; only the editor closes.
  const std::function<void(PresetEditor*)> closers[] = {
      [](PresetEditor* editor) { editor->closeButton()->click(); },
      [](PresetEditor* editor) { QTest::keyClick(editor->nameInput(), Qt::Key_Escape); },
      [this](PresetEditor*) { clickOutside(); },
  };
  // Each round opens a fresh editor and waits for it to be destroyed, so the next lookup cannot
  // find the old one.
  for (const auto& close : closers) {
    dialog->newPresetButton()->click();
    editor = editorOf(dialog);
    ASSERT_NE(editor, nullptr);
    // The name is set so that a closer which saved by mistake would leave a preset called "Never"
    // in the store.
    editor->nameInput()->setText(QStringLiteral("Never"));
    close(editor);
    ASSERT_TRUE(waitUntil([&] { return !editorOpen(); }));
    settle();
    EXPECT_EQ(store().presets(), before.presets);
    EXPECT_EQ(store().selectedPresetId(), before.selectedPresetId);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isFinished());
  }

  // A click outside an edited preset's editor keeps the preset as it was.
  dialog->rows()[1]->editButton()->click();
  editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  // For a new preset a mistaken save would add an entry; here it would overwrite "Cards" in place,
  // which the comparison of the whole list catches too.
  editor->nameInput()->setText(QStringLiteral("Changed"));
  clickOutside();
  ASSERT_TRUE(waitUntil([&] { return !editorOpen(); }));
  settle();
  EXPECT_EQ(store().presets(), before.presets);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(PresetsDialogTest, DateFromIsChosenWhileSortIsDate) {
  ManagePresetsDialog* dialog = openDialog();
  dialog->rows()[1]->editButton()->click();  // "Cards", sorted by date
  PresetEditor* editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  QComboBox* dateFrom = editor->dateFromInput();
  EXPECT_TRUE(editor->dateFromField()->isVisible());
  EXPECT_EQ(dateFrom->accessibleName(), QStringLiteral("Date from"));
  QStringList choices;
  for (int i = 0; i < dateFrom->count(); ++i) {
    choices << dateFrom->itemText(i);
  }
  EXPECT_EQ(choices, (QStringList{"File time", "Capture time"}));
  EXPECT_EQ(dateFrom->currentText(), QStringLiteral("File time"));
  // Creates the list of the drop-down, so that the check for unnamed controls covers it as well.
  dateFrom->view();
  EXPECT_EQ(test::unnamedControls(editor), QStringList());
  // Tab goes from Sort to Date from to Only new files, the drives safe to format needs, eject
  // when done and Auto-start, in reading order.
  const QList<QWidget*> chain = test::tabChain(editor->sortInput(), 6);
  EXPECT_EQ(chain, (QList<QWidget*>{editor->sortInput(), dateFrom, editor->onlyNewFilesInput(),
                                    editor->requiredCopiesInput(), editor->ejectWhenDoneInput(),
                                    editor->autoStartInput()}));
  EXPECT_TRUE(test::inReadingOrder(chain));

  // Another layout hides it (and Tab passes it by); Date shows it again.
  const auto sortBy = [&](const QString& mode) {
    editor->sortInput()->setCurrentIndex(editor->sortInput()->findText(mode));
  };
  sortBy(QStringLiteral("Mirror folders"));
  EXPECT_FALSE(editor->dateFromField()->isVisible());
  // Two stops are enough to show it: with the field hidden, the one right after Sort is already
  // "Only new files".
  EXPECT_EQ(test::tabChain(editor->sortInput(), 2),
            (QList<QWidget*>{editor->sortInput(), editor->onlyNewFilesInput()}));
  sortBy(QStringLiteral("Date"));
  EXPECT_TRUE(editor->dateFromField()->isVisible());

  dateFrom->setCurrentIndex(dateFrom->findText(QStringLiteral("Capture time")));
  editor->saveButton()->click();
  // Row 1 keeps its place when edited, so the saved preset is read from the same index.
  ASSERT_TRUE(
      waitUntil([&] { return store().presets()[1].dateSource() == DateSource::captureTime; }));
  settle();
  EXPECT_EQ(store().presets()[1].sortMode(), SortMode::byDate);
  // Checks the file itself and not only the store in memory. The search is for raw text, so it
  // also fixes the key names, their order and the absence of spaces between them.
  EXPECT_TRUE(waitUntil([&] {
    return test::readFile(presetsPath())
        .contains(R"("sortMode":"byDate","dateSource":"captureTime")");
  }));

  // Reopened, the editor shows the choice; a new preset starts hidden, with the file time.
  dialog->rows()[1]->editButton()->click();
  editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->dateFromInput()->currentText(), QStringLiteral("Capture time"));
  editor->cancelButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !editorOpen(); }));
  dialog->newPresetButton()->click();
  editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->dateFromField()->isVisible());
  // Read from the editor's fields without pressing Save: the hidden field still yields a defined
  // value, the file time.
  EXPECT_EQ(editor->buildPreset().dateSource(), DateSource::fileTime);
}

TEST_F(PresetsDialogTest, TheFileNameTemplateShowsItsExampleAndARefusedOneIsNotSaved) {
  ManagePresetsDialog* dialog = openDialog();
  dialog->rows()[1]->editButton()->click();
  const QPointer<PresetEditor> editor = editorOf(dialog);
  ASSERT_NE(editor, nullptr);
  QLineEdit* names = editor->fileNameTemplateInput();
  QLabel* example = editor->fileNameExample();
  EXPECT_EQ(names->accessibleName(), QStringLiteral("File names (optional)"));
  EXPECT_EQ(example->text(), QStringLiteral("The copies keep the card's names."));
  QTest::keyClicks(names, QStringLiteral("{YYYY}-{MM}-{DD}_{hh}{mm}{ss}_{NUMBER}"));
  // The sample file fills the tokens: its time 14:30:05 gives 143005, and {NUMBER} takes the
  // digits of IMG_0001. The extension is kept although the template does not mention it.
  EXPECT_EQ(example->text(), QStringLiteral("IMG_0001.CR3 → 2024-03-07_143005_0001.CR3"));
  EXPECT_TRUE(example->isVisible());

  // A token it does not know is refused under the field, and Save keeps the editor open.
  names->setText(QStringLiteral("{DATE}_{SEQ}"));
  // {DATE} is a token of the folder template but not of file names, so the two sets must not be
  // mixed up. {SEQ} is accepted here, and the message names only {DATE}.
  EXPECT_TRUE(example->text().startsWith(QStringLiteral("Unknown token {DATE}")));
  EXPECT_EQ(names->accessibleDescription(), example->text());
  editor->saveButton()->click();
  // Lets the store finish whatever it is doing, so that a save made by mistake would show in the
  // checks below.
  settle();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(store().presets()[1].fileNameTemplate().isEmpty());

  names->setText(QStringLiteral(" {YYYY}{MM}{DD}_{SEQ:5} "));
  editor->saveButton()->click();
  // The template was checked to be empty just above, so any text in it means that this save has
  // arrived.
  ASSERT_TRUE(waitUntil([&] { return !store().presets()[1].fileNameTemplate().isEmpty(); }));
  settle();
  EXPECT_EQ(store().presets()[1].fileNameTemplate(), QStringLiteral("{YYYY}{MM}{DD}_{SEQ:5}"));
  dialog->rows()[1]->editButton()->click();
  PresetEditor* again = editorOf(dialog);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->fileNameTemplateInput()->text(), QStringLiteral("{YYYY}{MM}{DD}_{SEQ:5}"));
  // The number after the colon is the width: {SEQ:5} writes the first number of the sequence as
  // 00001.
  EXPECT_EQ(again->fileNameExample()->text(), QStringLiteral("IMG_0001.CR3 → 20240307_00001.CR3"));
}

TEST_F(PresetsDialogTest, ClosingTheDialogReappliesTheDestination) {
  // "Close", a click outside the dialog and Escape each close it; the card then applies the
  // destination of the preset chosen in it.
  const std::function<void(ManagePresetsDialog*)> closers[] = {
      [](ManagePresetsDialog* dialog) { dialog->closeButton()->click(); },
      [this](ManagePresetsDialog*) { clickOutside(); },
      [](ManagePresetsDialog* dialog) { QTest::keyClick(dialog->rows()[0], Qt::Key_Escape); },
  };
  TransferCard& card = loadedCard();  // "Basic": no base
  answer(QStringLiteral("/card/DCIM"));
  card.pickSource();
  // "Basic" has no base, so a picked source alone gives no destination. This is the known starting
  // point for round 0.
  EXPECT_EQ(card.destination(), std::nullopt);
  // Indexed by round % 2. "Cards" sorts by date, so dated folders and the source's name DCIM
  // follow its base; "Six" uses its base as it is.
  const QString expected[] = {QStringLiteral("/media/photos/2025/03/05/DCIM"),
                              QStringLiteral("/srv/six")};
  int round = 0;
  for (const auto& close : closers) {
    SCOPED_TRACE(round);
    card.manageButton()->click();
    auto* dialog = card.findChild<ManagePresetsDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    // "Cards" and "Six" in turn, each with a base.
    const QString name = round % 2 == 0 ? QStringLiteral("Cards") : QStringLiteral("Six");
    // The rounds 0, 1 and 2 choose rows 1, 3 and 1. Alternating matters: choosing the same preset
    // twice would leave the destination unchanged, and the wait for a new one below would time
    // out.
    dialog->rows()[round % 2 == 0 ? 1 : 3]->click();
    EXPECT_EQ(card.summary().first(), "Preset: " + name);      // the card follows
    const std::optional<QString> before = card.destination();  // kept while the dialog is open
    if (round == 0) {
      EXPECT_EQ(before, std::nullopt);
    }
    close(dialog);
    // The old dialog must be destroyed before the next round, which finds its dialog by type under
    // the same card.
    ASSERT_TRUE(waitUntil([&] { return card.findChild<ManagePresetsDialog*>() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return card.destination() != before; }));
    EXPECT_EQ(test::slashes(card.destination()), expected[round % 2]);
    settle();
    ++round;
  }
}

TEST_F(PresetsDialogTest, AnEmptyStoreShowsNoPresets) {
  makeCard();  // not loaded yet: the store holds nothing
  // Lives on the stack although the card is its parent. It is destroyed at the end of the test,
  // before the card, and Qt then takes it off the parent's list, so it is not deleted twice.
  ManagePresetsDialog dialog(store(), m_picker, m_card.get());
  dialog.open();
  EXPECT_TRUE(dialog.rows().isEmpty());
  EXPECT_TRUE(dialog.emptyText()->isVisible());
  EXPECT_EQ(dialog.emptyText()->text(), QStringLiteral("No presets"));
  // The dialog stays open while the store loads and has to fill itself, without being opened
  // again.
  ASSERT_TRUE(waitUntil([&] { return store().isLoaded(); }));
  EXPECT_EQ(dialog.rows().size(), 4);
  EXPECT_FALSE(dialog.emptyText()->isVisible());
}

// Needs neither the card nor the store: a row is built from a preset alone. Two rows of equal
// width, one with a long base path and one with a short one, are compared.
TEST(PresetRowTest, TheSummaryTakesAtMostTwoLinesCutWithAnEllipsis) {
  TransferPreset::Fields fields;
  fields.id = QStringLiteral("1700000000009");
  fields.name = QStringLiteral("Long");
  fields.baseDestinationPath =
      QStringLiteral("/media/archive/photographs/weddings/2025/the-long-road-to-the-coast/raw");
  PresetRow longRow(TransferPreset(fields), false);
  fields.baseDestinationPath = QStringLiteral("/p");
  PresetRow shortRow(TransferPreset(fields), false);
  for (PresetRow* row : {&longRow, &shortRow}) {
    // How the summary breaks depends on the width, so both rows get the same 320 pixels and the
    // height they ask for at that width.
    row->resize(320, row->heightForWidth(320));
    row->show();
    // Waits until the row is really on screen, so that the lines read below come from a row that
    // has its final size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row));
  }

  const QStringList lines = longRow.shownSummary();
  ASSERT_EQ(lines.size(), 2);
  // The first line is the unchanged beginning of the summary; only the second one is cut.
  EXPECT_TRUE(longRow.summary().startsWith(lines[0]));
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
  // The whole summary stays in the tooltip.
  EXPECT_EQ(longRow.findChild<QLabel*>(QStringLiteral("presetSummary"))->toolTip(),
            longRow.summary());
  // A summary that fits is shown whole on one line, and its row is a line lower.
  EXPECT_EQ(shortRow.shownSummary(), QStringList{shortRow.summary()});
  // Compared with each other and not with fixed heights, which would depend on the font.
  EXPECT_LT(shortRow.heightForWidth(320), longRow.heightForWidth(320));
}

}  // namespace
}  // namespace corvanta
