/*
 * Checks AdvancedPanel from outside: values go in through setInputs, and the user's requests come
 * back as signals. One table ties each switch to the field that feeds it, the signal it emits and
 * the words it shows, and the first two tests loop over that table. A flip changes nothing in the
 * panel by itself, so the tests read the switch again after each request. The last test covers the
 * buttons that have no value, with their signals and their place in the Tab order.
 */
#include "ui/advanced/advanced_panel.h"

#include "ui/advanced/toggle_tile.h"
#include "ui/widgets/toggle_switch.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Pointers to members let one loop body serve every switch: `(panel.*row.tile)()` fetches the
// tile, `inputs.*row.value` sets its field, and `row.toggled` goes straight into connect.
struct Row {
  ToggleTile* (AdvancedPanel::*tile)() const;
  bool AdvancedPanelInputs::*value;
  void (AdvancedPanel::*toggled)(bool);
  // Expected both as the tile's title and as the switch's accessible name; the flip test also
  // records it to tell which signal came.
  QString title;
  QString lineOn;
  QString lineOff;
};

// The words of the system the program runs on.
#ifdef Q_OS_WIN
const char startupSection[] = "Windows startup";
const char launchOnLine[] =
    "Corvanta starts with Windows and can keep watching for SD cards in the tray.";
#else
const char startupSection[] = "Startup";
const char launchOnLine[] =
    "Corvanta starts when you sign in and can keep watching for SD cards in the tray.";
#endif

// The values follow the order of Row's members. The three texts are all strings, so swapping the
// on and off lines still compiles and shows up only as a failing test.
const Row rows[] = {
    {&AdvancedPanel::launchOnStartupTile, &AdvancedPanelInputs::launchOnStartup,
     &AdvancedPanel::launchOnStartupToggled, "Launch Corvanta on startup", launchOnLine,
     "Corvanta only runs when you open it manually."},
    {&AdvancedPanel::startMinimizedTile, &AdvancedPanelInputs::startMinimizedToTray,
     &AdvancedPanel::startMinimizedToTrayToggled, "Start minimized to tray",
     "When Corvanta launches, it stays hidden in the tray.",
     "When Corvanta launches, it opens the main window."},
    {&AdvancedPanel::verifyCopiesTile, &AdvancedPanelInputs::verifyCopies,
     &AdvancedPanel::verifyCopiesToggled, "Verified copy",
     "Every copied file is checksum-verified after transfer.",
     "Faster transfers, but copied files are not checksum-verified."},
    {&AdvancedPanel::rememberSdPresetTile, &AdvancedPanelInputs::rememberSdPreset,
     &AdvancedPanel::rememberSdPresetToggled, "Remember SD preset",
     "Corvanta remembers your last SD import preset.",
     "SD import preset is chosen manually each time."},
    {&AdvancedPanel::sdAutoStartTile, &AdvancedPanelInputs::sdAutoStartNextTime,
     &AdvancedPanel::sdAutoStartNextTimeToggled, "Auto-start on card detect",
     "When a card is detected, Corvanta starts importing automatically.",
     "Card detection still works, but Corvanta asks first."},
    {&AdvancedPanel::sdImportFullCardTile, &AdvancedPanelInputs::sdImportFullCard,
     &AdvancedPanel::sdImportFullCardToggled, "Import full card", "Imports from the drive root.",
     "Imports only the media folder (for example DCIM)."},
};

// The name as assistive technology gets it. The widget must have an accessible interface, since
// the query's result is used directly.
QString accessibleName(QWidget* widget) {
  return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

TEST(AdvancedPanelTest, EachSwitchShowsItsValueWithTheMatchingLine) {
  AdvancedPanel panel;
  EXPECT_EQ(panel.width(), 300);
  // Both passes use the same panel, so the second also shows that setInputs updates tiles that
  // already hold a value.
  for (const bool on : {false, true}) {
    AdvancedPanelInputs inputs;
    for (const Row& row : rows) {
      inputs.*row.value = on;
    }
    panel.setInputs(inputs);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.title.toStdString() + (on ? " on" : " off"));
      ToggleTile* tile = (panel.*row.tile)();
      EXPECT_EQ(tile->title(), row.title);
      EXPECT_EQ(tile->line(), on ? row.lineOn : row.lineOff);
      EXPECT_EQ(tile->toggle()->isChecked(), on);
      EXPECT_TRUE(tile->toggle()->isEnabled());
      EXPECT_EQ(accessibleName(tile->toggle()), row.title);
    }
  }
  // The loop's inputs never set a preset name, and a panel without one shows "None".
  EXPECT_EQ(panel.rememberedPresetLabel()->text(), "None");
  AdvancedPanelInputs named;
  named.rememberedPresetName = QStringLiteral("Wedding");
  panel.setInputs(named);
  EXPECT_EQ(panel.rememberedPresetLabel()->text(), "Wedding");
  // The words of this system: no other one's name.
  QStringList texts;
  for (const QLabel* label : panel.findChildren<QLabel*>()) {
    texts.append(label->text());
  }
  // On a string list, contains wants a label whose whole text is the heading, while filter below
  // finds the word anywhere inside a label.
  EXPECT_TRUE(texts.contains(QString::fromUtf8(startupSection)));
#ifdef Q_OS_WIN
  EXPECT_TRUE(texts.filter(QStringLiteral("sign in")).isEmpty()) << texts.join(" | ").toStdString();
#else
  EXPECT_TRUE(texts.filter(QStringLiteral("Windows")).isEmpty()) << texts.join(" | ").toStdString();
#endif
}

TEST(AdvancedPanelTest, AFlipEmitsItsOwnSignalAndTheSwitchWaitsForTheNewValue) {
  AdvancedPanel panel;
  panel.show();
  // Connected once, as the owner does; every flip of every switch is recorded.
  QList<std::pair<QString, bool>> calls;
  // Every row's signal is connected before any flip, so a switch that emitted another row's signal
  // would be recorded under the wrong title.
  for (const Row& row : rows) {
    QObject::connect(&panel, row.toggled, [&calls, &row](bool on) {
      calls.append({row.title, on});
    });
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title.toStdString());
    for (const bool shown : {false, true}) {
      // Cleared before setInputs, not after: a signal emitted by merely setting the value would
      // stay in the list and fail the comparison below.
      calls.clear();
      AdvancedPanelInputs inputs;
      inputs.*row.value = shown;
      panel.setInputs(inputs);
      ToggleSwitch* toggle = (panel.*row.tile)()->toggle();
      QTest::mouseClick(toggle, Qt::LeftButton);
      // Comparing the whole list also rules out a second signal. With `shown` false, the one entry
      // is the row's title with true.
      EXPECT_EQ(calls, (QList<std::pair<QString, bool>>{{row.title, !shown}}));
      EXPECT_EQ(toggle->isChecked(), shown);  // until the owner hands the new value
      // A click elsewhere on the card does nothing.
      QTest::mouseClick((panel.*row.tile)(), Qt::LeftButton, {}, QPoint(8, 8));
      EXPECT_EQ(calls.size(), 1);
      // The keyboard and a screen reader's actions ask for the same flip as the click.
      toggle->setFocus();
      QTest::keyClick(toggle, Qt::Key_Space);
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
      ASSERT_NE(accessible, nullptr);
      ASSERT_NE(accessible->actionInterface(), nullptr);
      for (const QString& action : {QAccessibleActionInterface::toggleAction(),
                                    QAccessibleActionInterface::pressAction()}) {
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action));
        accessible->actionInterface()->doAction(action);
      }
      EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
      EXPECT_EQ(accessible->state().checked, shown);
      // One mouse click, one Space and two accessible actions make four.
      ASSERT_EQ(calls.size(), 4);
      for (const auto& call : calls) {
        // The switch keeps its old value between requests, so they don't alternate: with `shown`
        // true, all four ask for false.
        EXPECT_EQ(call, (std::pair<QString, bool>{row.title, !shown}));
      }
      EXPECT_EQ(toggle->isChecked(), shown);
    }
  }
}

TEST(AdvancedPanelTest, ForgetAndTutorialButtonsEmitTheirRequests) {
  AdvancedPanel panel;
  QSignalSpy forgets(&panel, &AdvancedPanel::forgetSdAutomationRequested);
  QSignalSpy tutorials(&panel, &AdvancedPanel::showWelcomeTutorialRequested);
  EXPECT_EQ(panel.forgetButton()->text(), "Forget SD automation");
  EXPECT_EQ(panel.tutorialButton()->text(), "Show welcome tutorial");
  // click() emits before it returns, so the counts can be read without running the event loop.
  panel.forgetButton()->click();
  panel.tutorialButton()->click();
  EXPECT_EQ(forgets.count(), 1);
  EXPECT_EQ(tutorials.count(), 1);
  // "Check archive…", between the two in the Tab order.
  QSignalSpy checks(&panel, &AdvancedPanel::checkArchiveRequested);
  EXPECT_EQ(panel.checkArchiveButton()->text(), "Check archive…");
  panel.checkArchiveButton()->click();
  EXPECT_EQ(checks.count(), 1);
  const QList<QWidget*> controls = panel.controls();
  // With the check below, this fixes three neighbours: if Forget is at index 6, Check archive is
  // at 7 and the tutorial at 8.
  EXPECT_EQ(controls.indexOf(panel.checkArchiveButton()),
            controls.indexOf(panel.forgetButton()) + 1);
  EXPECT_EQ(controls.indexOf(panel.tutorialButton()),
            controls.indexOf(panel.checkArchiveButton()) + 1);
}

}  // namespace
}  // namespace corvanta
