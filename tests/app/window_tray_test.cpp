/*
 * Checks how closing, hiding and quitting work together with the tray icon, in an app started with
 * a fake tray and a fake confirmation. Each test begins with a visible window and a live tray,
 * which the fixture's set-up makes sure of. Input goes in as tray presses, menu clicks or close
 * events, and the outcome is read from the window, the fakes' records and the shell's quitting
 * flag. With a tray, a close hides the window; without one it quits, after a question if transfers
 * are active.
 */
#include "services/transfer/transfer_engine.h"
#include "support/app_fixture.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;

class WindowTrayTest : public test::AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    startSeenApp();
    ASSERT_TRUE(window()->isVisible());
    ASSERT_NE(m_fakes.liveTray, nullptr);
  }

  // The tray object of the running app, for sending input; what the app did to it is read from
  // m_fakes.tray instead. SetUp() has checked that the pointer is set.
  test::FakeTray& tray() { return *m_fakes.liveTray; }

  // A close request as the window's close button sends it; true when the window accepted it.
  static bool requestClose(QWidget* window) {
    // A new QCloseEvent counts as accepted, so false means that the window's handler refused it.
    // sendEvent() delivers it before returning, so the answer is final here.
    QCloseEvent event;
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted();
  }

  // Another window takes the focus, as when the user works elsewhere while ours is hidden.
  void focusElsewhere() {
    m_elsewhere.resize(200, 100);
    m_elsewhere.show();
    m_elsewhere.activateWindow();
    // Activation goes through the window system and takes time. Without the wait, our window might
    // still be the active one, and the later focus checks would prove nothing.
    ASSERT_TRUE(waitUntil([this] { return m_elsewhere.isActiveWindow(); }));
  }

  bool windowGone() {
    return waitUntil([this] { return window() == nullptr; }, 2000);
  }

  // A member rather than a local of focusElsewhere(), so that it stays open and keeps the focus
  // after that call.
  QWidget m_elsewhere;
};

TEST_F(WindowTrayTest, TrayHasTheIconTooltipAndMenu) {
  EXPECT_EQ(m_fakes.tray->icon, QStringLiteral("/opt/corvanta/assets/tray_icon.ico"));
  EXPECT_EQ(m_fakes.tray->toolTip, QStringLiteral("Corvanta"));
  const auto& menu = m_fakes.tray->menu;
  ASSERT_EQ(menu.size(), 4);
  EXPECT_EQ(menu[0].key, QStringLiteral("show"));
  EXPECT_EQ(menu[0].label, QStringLiteral("Show Corvanta"));
  EXPECT_EQ(menu[1].key, QStringLiteral("hide"));
  EXPECT_EQ(menu[1].label, QStringLiteral("Hide to Tray"));
  EXPECT_TRUE(menu[2].isSeparator());
  EXPECT_EQ(menu[3].key, QStringLiteral("quit"));
  EXPECT_EQ(menu[3].label, QStringLiteral("Quit"));
  EXPECT_TRUE(m_fakes.tray->shown);
}

TEST_F(WindowTrayTest, CloseHidesAndATrayPressBringsTheWindowBackRestoredAndFocused) {
  // Minimised before it is hidden, so that the tray press has to restore the window as well as
  // show it.
  window()->showMinimized();
  ASSERT_TRUE(waitUntil([this] { return window()->isMinimized(); }));
  EXPECT_FALSE(requestClose(window()));
  EXPECT_FALSE(window()->isVisible());
  EXPECT_FALSE(m_fakes.tray->removed);
  focusElsewhere();

  tray().pressLeft();
  EXPECT_TRUE(window()->isVisible());
  EXPECT_FALSE(window()->isMinimized());
  EXPECT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
}

TEST_F(WindowTrayTest, MenuHidesAndShowsTheWindow) {
  // Only what applies can be chosen: a hidden window cannot be hidden again, and showing always
  // applies (it restores and focuses a window already on screen). Whatever hid the window.
  const auto enabled = [this](int entry) { return m_fakes.tray->menu.at(entry).enabled; };
  EXPECT_TRUE(enabled(0));
  EXPECT_TRUE(enabled(1));
  tray().click(QStringLiteral("hide"));
  EXPECT_FALSE(window()->isVisible());
  EXPECT_TRUE(enabled(0));
  EXPECT_FALSE(enabled(1));
  tray().click(QStringLiteral("show"));
  EXPECT_TRUE(enabled(1));
  // Hides the window by another way than the menu, and the entry has to follow all the same.
  EXPECT_FALSE(requestClose(window()));
  EXPECT_FALSE(enabled(1));
  tray().pressLeft();
  EXPECT_TRUE(enabled(1));
  window()->showMinimized();
  ASSERT_TRUE(waitUntil([this] { return window()->isMinimized(); }));
  EXPECT_TRUE(enabled(1)) << "a minimised window can go to the tray";

  tray().click(QStringLiteral("hide"));
  EXPECT_FALSE(window()->isVisible());
  tray().click(QStringLiteral("hide"));  // already hidden: nothing changes
  EXPECT_FALSE(window()->isVisible());
  focusElsewhere();
  tray().click(QStringLiteral("show"));
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
  // A key that the menu does not have is ignored.
  tray().click(QStringLiteral("unknown"));
  EXPECT_TRUE(window()->isVisible());
}

TEST_F(WindowTrayTest, RightPressPopsUpTheMenuAndLeavesTheWindowAlone) {
  // Hidden first, so that a right press wrongly handled like a left one would bring the window up
  // and fail the test.
  tray().click(QStringLiteral("hide"));
  tray().pressRight();
  EXPECT_EQ(m_fakes.tray->menuPopUps, 1);
  EXPECT_FALSE(window()->isVisible());
}

TEST_F(WindowTrayTest, QuitEndsTheProgramEvenWhenHiddenTrayFirst) {
  QStringList order;
  m_fakes.onTrayRemoved = [&order] { order.append(QStringLiteral("tray")); };
  // Both callbacks append to one list, which records the order: the icon goes before the window is
  // destroyed.
  QObject::connect(window(), &QObject::destroyed,
                   [&order] { order.append(QStringLiteral("window")); });
  tray().click(QStringLiteral("hide"));
  tray().click(QStringLiteral("quit"));
  EXPECT_TRUE(shell().isQuitting());
  ASSERT_TRUE(windowGone());
  EXPECT_EQ(order, QStringList({QStringLiteral("tray"), QStringLiteral("window")}));
}

TEST_F(WindowTrayTest, ACloseDuringAQuitDoesNotTurnIntoAHide) {
  // The window manager's close request arrives while the tray icon is being removed.
  bool accepted = false;
  // Fetched before the quit starts, since the callback runs in the middle of it.
  QWidget* mainWindow = window();
  m_fakes.onTrayRemoved = [&] { accepted = requestClose(mainWindow); };
  tray().click(QStringLiteral("quit"));
  EXPECT_TRUE(windowGone());
  // `accepted` starts as false, so the test also fails if the icon's removal never made the
  // callback run.
  EXPECT_TRUE(accepted);
}

TEST_F(WindowTrayTest, WithoutATrayACloseQuits) {
  m_fakes.tray->available = false;
  EXPECT_TRUE(window()->close());
  EXPECT_TRUE(shell().isQuitting());
  EXPECT_TRUE(windowGone());
  EXPECT_TRUE(m_fakes.tray->removed);
}

TEST_F(WindowTrayTest, WithoutATrayACloseWhileTransfersAreActiveAsksFirst) {
  m_fakes.tray->available = false;
  // The jobs are added only once the engine has loaded its stored state.
  ASSERT_TRUE(waitUntil([this] { return m_app->engine().isLoaded(); }));
  for (const char* name : {"one", "two"}) {
    m_app->engine().addJob(JobRequest{.source = m_root.filePath(QString::fromLatin1(name)),
                                      .destination = m_root.filePath(QStringLiteral("out"))},
                           false);
  }
  // Cancel: nothing ends.
  m_fakes.confirmation->answers = {false};
  // The close is refused at once in both rounds, whatever the answer will be. The quit follows
  // from the answer, which is why the second round also expects false and then waits for the
  // window to go.
  EXPECT_FALSE(requestClose(window()));
  test::spin(50);
  ASSERT_EQ(m_fakes.confirmation->asked.size(), 1);
  const auto& asked = m_fakes.confirmation->asked.first();
  EXPECT_EQ(asked.title, QStringLiteral("Quit Corvanta?"));
  EXPECT_EQ(asked.text,
            QStringLiteral("2 transfers are running. They continue when Corvanta starts again."));
  EXPECT_EQ(asked.confirmLabel, QStringLiteral("Quit"));
  EXPECT_EQ(asked.cancelLabel, QStringLiteral("Cancel"));
  EXPECT_FALSE(shell().isQuitting());
  EXPECT_TRUE(window()->isVisible());

  // Quit: the program ends, its jobs kept for the next start.
  m_fakes.confirmation->answers = {true};
  EXPECT_FALSE(requestClose(window()));
  EXPECT_TRUE(windowGone());
  EXPECT_EQ(m_fakes.confirmation->asked.size(), 2);
}

}  // namespace
}  // namespace corvanta
