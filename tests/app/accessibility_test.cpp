#include "support/accessibility.h"
#include "screens/settings_panel.h"
#include "support/app_fixture.h"
#include "ui/transfer_card/transfer_card.h"
#include "ui/widgets/acrylic_background.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;

class AccessibilityTest : public test::AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    startSeenApp();
    // Qt reports a focus widget only in the active window, so tests that depend on focus must not
    // begin earlier; a failure here keeps the test body from running.
    ASSERT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
  }
};

TEST_F(AccessibilityTest, EveryOperableControlOfTheMainWindowHasAName) {
  shell().toggleAdvanced();  // the settings sheet's controls too
  EXPECT_EQ(test::unnamedControls(window()), QStringList());
  // An icon-only button is named by its tooltip.
  const QToolButton* advanced = shell().homeScreen()->transferCard()->advancedButton();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<QToolButton*>(advanced))
                ->text(QAccessible::Name),
            QStringLiteral("Advanced"));
}

TEST_F(AccessibilityTest, TabFollowsTheReadingOrderOfTheContentThenTheSheet) {
  shell().toggleAdvanced();
  HomeScreen* home = shell().homeScreen();
  QWidget* first = home->transferCard()->advancedButton();
  const QList<QWidget*> chain = test::tabChain(first);
  QList<QWidget*> content;
  QList<QWidget*> sheet;
  for (QWidget* widget : chain) {
    (home->settingsSheet()->isAncestorOf(widget) ? sheet : content).append(widget);
  }
  // Splitting the chain keeps the order within both lists, so joining them gives the chain back
  // only if no sheet control stands between content controls: A, S, B would become A, B, S and
  // fail.
  EXPECT_EQ(chain, content + sheet) << "the content's controls come before the sheet's";
  EXPECT_TRUE(test::inReadingOrder(content));
  // The sheet's panel scrolled with the focus; its order is read with the panel at the top.
  home->settingsPanel()->scrollArea()->verticalScrollBar()->setValue(0);
  EXPECT_TRUE(test::inReadingOrder(sheet));
  EXPECT_TRUE(content.contains(first));
  EXPECT_TRUE(sheet.contains(home->settingsPanel()->closeButton()));
}

TEST_F(AccessibilityTest, EveryButtonsPressAndToggleActionsClickIt) {
  shell().toggleAdvanced();
  QList<QPointer<QAbstractButton>> buttons;
  for (QAbstractButton* button : window()->findChildren<QAbstractButton*>()) {
    if (button->isCheckable() && button->isVisibleTo(window()) && button->isEnabled()) {
      buttons.append(button);
    }
  }
  ASSERT_GE(buttons.size(), 7);  // the history heading and the sheet's switches at least
  for (const QPointer<QAbstractButton>& button : buttons) {
    if (!button) {
      continue;  // went with what an earlier click rebuilt
    }
    SCOPED_TRACE(test::describe(button).toStdString());
    QAccessibleActionInterface* actions =
        QAccessible::queryAccessibleInterface(button)->actionInterface();
    ASSERT_NE(actions, nullptr);
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
      ASSERT_TRUE(actions->actionNames().contains(action)) << action.toStdString();
      QSignalSpy clicks(button, &QAbstractButton::clicked);
      actions->doAction(action);
      EXPECT_EQ(clicks.size(), 1) << action.toStdString();
    }
  }
}

TEST_F(AccessibilityTest, AScreenReaderOpensTheHistoryAsAClickDoes) {
  auto* toggle = window()->findChild<QAbstractButton*>(QStringLiteral("historyToggle"));
  ASSERT_NE(toggle, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(accessible->state().checked);
  // The hint stands in for the closed history: it is hidden while the history is open and comes
  // back when the second toggle closes it.
  EXPECT_FALSE(window()->findChild<QWidget*>(QStringLiteral("historyHint"))->isVisible());
  accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(accessible->state().checked);
  EXPECT_TRUE(window()->findChild<QWidget*>(QStringLiteral("historyHint"))->isVisible());
}

}  // namespace
}  // namespace corvanta
