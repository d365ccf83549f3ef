/*
 * Checks how the desktop app begins: from its arguments and settings file, through the first show
 * of the window, to the work that follows once a frame is drawn. The table tests read
 * StartupOptions directly or run the built program as a separate process, while the others build
 * MyApp over the fixture's fakes. In those, settings are written first, since the options are read
 * from the data folder before the app is constructed. start() then shows the window or keeps it
 * hidden, and finishStartup() lets the rest run before the tray, card watcher and settings are
 * examined.
 */
#include "app/startup_options.h"
#include "corvanta_version.h"
#include "services/cards/sd_card_watcher.h"
#include "support/app_fixture.h"
#include "support/cli_process.h"
#include "ui/advanced/advanced_panel.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::AppFixture;
using test::waitUntil;

// Counts the times a widget was shown.
class ShowCounter final : public QObject {
public:
  // The filter sees events before the widget does, so shows are counted from here on; one that
  // happened earlier is missed.
  explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
  int shows = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      ++shows;
    }
    // False passes the event on, so counting does not change how the widget behaves.
    return false;
  }
};

using StartupOptionsTest = AppFixture;

// The two results are separate: launchedAtStartup follows the exact argument alone, while
// startMinimized also needs a JSON true in the settings. With --startup and the value 1, for
// example, the first is true and the second false. Broken JSON, an array at the top or a missing
// file count as the setting being off, not as an error.
TEST_F(StartupOptionsTest, StartsMinimizedOnlyWithTheArgumentAndTheLiteralTrue) {
  struct Case {
    const char* name;
    QStringList arguments;
    // nullopt stands for no file at all, which differs from a file holding an empty object.
    std::optional<QByteArray> settings;
    bool launchedAtStartup;
    bool startMinimized;
  };
  const QString program = QStringLiteral("corvanta");
  const QString startup = QStringLiteral("--startup");
  const Case cases[] = {
      {"sign-in start, setting on",
       {program, startup},
       R"({"startMinimizedToTray":true})",
       true,
       true},
      {"argument anywhere",
       {program, QStringLiteral("-x"), startup, QStringLiteral("y")},
       R"({"startMinimizedToTray":true})",
       true,
       true},
      {"ordinary start, setting on", {program}, R"({"startMinimizedToTray":true})", false, false},
      {"setting as text", {program, startup}, R"({"startMinimizedToTray":"true"})", true, false},
      {"setting as 1", {program, startup}, R"({"startMinimizedToTray":1})", true, false},
      {"setting off", {program, startup}, R"({"startMinimizedToTray":false})", true, false},
      {"setting missing", {program, startup}, R"({})", true, false},
      {"not an object", {program, startup}, R"([{"startMinimizedToTray":true}])", true, false},
      {"not JSON", {program, startup}, "{startMinimizedToTray:true", true, false},
      {"no file", {program, startup}, std::nullopt, true, false},
      {"argument not exact",
       {program, QStringLiteral("--startup=1"), QStringLiteral("--Startup")},
       R"({"startMinimizedToTray":true})",
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path; without this the "no file" case would read the text left by the
    // case before it.
    QFile::remove(settingsPath());
    if (c.settings) {
      writeSettings(*c.settings);
    }
    const StartupOptions options = StartupOptions::read(c.arguments, dataFolder());
    EXPECT_EQ(options.launchedAtStartup, c.launchedAtStartup);
    EXPECT_EQ(options.startMinimized, c.startMinimized);
    EXPECT_EQ(options.appName, QStringLiteral("Corvanta"));
  }
}

using StartupTest = AppFixture;

TEST(DesktopAppArguments, HelpAndVersionAreAnsweredWithoutStartingTheApp) {
  struct Case {
    const char* argument;
    QString firstLine;
  };
  const Case cases[] = {
      {"--help", QStringLiteral("Usage: corvanta [--startup]\n")},
      {"-h", QStringLiteral("Usage: corvanta [--startup]\n")},
      {"--version", QStringLiteral("corvanta " CORVANTA_VERSION "\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    QProcess app;
    // No display at all: the answer needs none, and nothing else may start.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    // Set explicitly, as the test run may itself use another platform plugin. With xcb and no
    // display, a process that created its GUI application would abort, so a normal exit with code
    // 0 shows that the answer came before that.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(CORVANTA_APP_PATH), {QString::fromLatin1(c.argument)});
    ASSERT_TRUE(app.waitForFinished(30000));
    // Checked first because the exit code means something only after a normal exit.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    const QString out = test::comparableText(QString::fromUtf8(app.readAllStandardOutput()));
    EXPECT_TRUE(out.startsWith(c.firstLine)) << out.toStdString();
  }
}

TEST_F(StartupTest, SignInStartWithStartMinimizedNeverShowsTheWindow) {
  writeSettings(R"({"startMinimizedToTray":true})");
  const StartupOptions options =
      StartupOptions::read({QStringLiteral("corvanta"), QStringLiteral("--startup")}, dataFolder());
  m_app = std::make_unique<MyApp>(options, m_fakes.services(dataFolder()));
  // Attached before start(), so that a window shown briefly and hidden again is caught too; the
  // visibility check at the end would miss that.
  ShowCounter counter(window());
  m_app->start();
  finishStartup();
  test::spin(50);

  EXPECT_EQ(counter.shows, 0);
  EXPECT_FALSE(window()->isVisible());
  EXPECT_EQ(window()->windowTitle(), QStringLiteral("Corvanta"));
  EXPECT_TRUE(m_fakes.tray->shown);
  EXPECT_TRUE(shell().settings().startMinimizedToTray);
  EXPECT_TRUE(shell().cardWatcher().isActive());
}

TEST_F(StartupTest, OrdinaryStartShowsAndFocusesTheWindowWhateverTheSetting) {
  writeSettings(R"({"startMinimizedToTray":true,"hasSeenOnboarding":true})");
  startApp({QStringLiteral("corvanta")});
  finishStartup();

  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
  EXPECT_EQ(window()->windowTitle(), QStringLiteral("Corvanta"));
  EXPECT_TRUE(shell().settingsLoaded());
  EXPECT_TRUE(shell().settings().hasSeenOnboarding);
  EXPECT_TRUE(shell().cardWatcher().isActive());
}

TEST_F(StartupTest, TheWindowIsShownBeforeItsPageIsBuiltOnTheNextTurn) {
  writeSettings(R"({"hasSeenOnboarding":true})");
  const StartupOptions options = StartupOptions::read({QStringLiteral("corvanta")}, dataFolder());
  m_app = std::make_unique<MyApp>(options, m_fakes.services(dataFolder()));
  m_app->start();
  EXPECT_TRUE(window()->isVisible());
  // Looked up with findChild because shell() would build the page itself and hide whether the
  // event loop does.
  EXPECT_EQ(window()->findChild<AppShell*>(), nullptr);
  // Built by the event loop, without anyone asking for it.
  ASSERT_TRUE(waitUntil([this] { return window()->findChild<AppShell*>() != nullptr; }));
  EXPECT_FALSE(window()->windowIcon().isNull());
  finishStartup();
  // The settings sheet waits until it is first opened; its switches then reach the shell.
  EXPECT_EQ(window()->findChild<QWidget*>(QStringLiteral("settingsSheet")), nullptr);
  shell().toggleAdvanced();
  ASSERT_NE(window()->findChild<QWidget*>(QStringLiteral("settingsSheet")), nullptr);
  // Emitting the panel's signal takes the place of a click and tests the connection from the panel
  // to the shell.
  Q_EMIT shell().homeScreen()->advancedPanel()->verifyCopiesToggled(true);
  EXPECT_TRUE(shell().verifyCopies());
}

TEST_F(StartupTest, SignInStartWithTheSettingOffShowsTheWindow) {
  // The value is text, not the JSON literal, so it counts as off even with --startup given.
  writeSettings(R"({"startMinimizedToTray":"true"})");
  startApp({QStringLiteral("corvanta"), QStringLiteral("--startup")});
  finishStartup();
  EXPECT_TRUE(window()->isVisible());
}

TEST_F(StartupTest, FirstStartCreatesTheDataFolderAndShowsTheWindowAndTheTutorial) {
  // No settings are written in this test, since that would need the folder whose creation is being
  // checked.
  ASSERT_FALSE(QFileInfo::exists(dataFolder()));
  startApp();
  EXPECT_TRUE(QFileInfo(dataFolder()).isDir());
  ASSERT_TRUE(waitUntil([this] { return shell().onboardingDialog() != nullptr; }));
  EXPECT_TRUE(window()->isVisible());
  EXPECT_FALSE(QFileInfo::exists(settingsPath()));  // nothing changed, nothing written
  const AppSettings::Values defaults;
  EXPECT_EQ(shell().settings(), defaults);
}

TEST_F(StartupTest, StartMinimizedWaitsAWhileForATrayAndShowsTheWindowWithoutOne) {
  struct Case {
    const char* name;
    int trayAppearsAfterMs;  // never when negative; the wait is 500 ms
    bool shown;
  };
  for (const Case& c : {Case{"tray late", 200, false}, Case{"no tray", -1, true}}) {
    SCOPED_TRACE(c.name);
    writeSettings(R"({"startMinimizedToTray":true})");
    // Set again in each round, because the "tray late" case leaves it true.
    m_fakes.tray->available = false;
    startApp({QStringLiteral("corvanta"), QStringLiteral("--startup")});
    finishStartup();
    EXPECT_TRUE(shell().cardWatcher().isActive());  // the rest of the start did not wait
    // Holds only while the 500 ms wait is still running: the window is neither shown early nor
    // given up on.
    EXPECT_FALSE(window()->isVisible());
    if (c.trayAppearsAfterMs >= 0) {
      test::spin(c.trayAppearsAfterMs);
      m_fakes.tray->available = true;
    }
    // Outlasts the wait in both cases. A tray found after about 200 ms keeps the window hidden to
    // the end; with none, the wait runs out at 500 ms and the window must be visible by 800 ms.
    test::spin(800);
    EXPECT_EQ(window()->isVisible(), c.shown);
    closeApp();
  }
}

TEST_F(StartupTest, ContinuationRunsWithinASecondWhenTheShownWindowIsNeverDrawn) {
  // A window mapped on another workspace: shown, but no frame comes.
  struct NoPaint final : QObject {
    // True swallows the paint event, so the filtered widget never draws; other events pass
    // through.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Paint; }
  } noPaint;
  writeSettings(R"({"hasSeenOnboarding":true})");
  const StartupOptions options = StartupOptions::read({QStringLiteral("corvanta")}, dataFolder());
  m_app = std::make_unique<MyApp>(options, m_fakes.services(dataFolder()));
  // shell() builds the page ahead of start(), so the filter is in place before any first paint.
  shell().homeScreen()->installEventFilter(&noPaint);
  m_app->start();
  ASSERT_TRUE(window()->isVisible());
  // Long enough for an unblocked start to have gone on, yet well short of the one-second fallback.
  test::spin(300);
  EXPECT_FALSE(shell().settingsLoaded());  // still waiting for the frame
  // The fallback is due within a second; the limit of 2000 ms leaves room for a slow machine.
  ASSERT_TRUE(waitUntil([this] { return shell().startupContinuationDone(); }, 2000));
  EXPECT_TRUE(m_fakes.tray->shown);
  shell().homeScreen()->removeEventFilter(&noPaint);
}

TEST_F(StartupTest, ContinuationWaitsForTheFirstFrameOfAShownWindow) {
  writeSettings(R"({"hasSeenOnboarding":true})");
  startApp();
  EXPECT_FALSE(shell().settingsLoaded());  // nothing runs before the event loop draws
  finishStartup();
  EXPECT_TRUE(shell().settingsLoaded());
  EXPECT_TRUE(m_fakes.tray->shown);
}

TEST_F(StartupTest, SignInRegistrationIsQueriedAtStart) {
  writeSettings(R"({"hasSeenOnboarding":true})");
  // Set before the app starts, as the start-up query reads it; the shell and the inputs it hands
  // to the home screen must then both show it.
  m_fakes.registration->registered = true;
  startApp();
  finishStartup();
  EXPECT_TRUE(shell().launchOnStartup());
  EXPECT_TRUE(shell().homeInputs().settings.launchOnStartup);
}

TEST_F(StartupTest, TearingDownTheShellRemovesTheTrayAndTheWatcher) {
  startSeenApp();
  // A QPointer turns null when its object is destroyed, so it can be tested safely after
  // closeApp(), when a plain pointer would dangle.
  QPointer<SdCardWatcher> watcher = &shell().cardWatcher();
  // Both states are confirmed first, so that the checks after closeApp() prove a change.
  ASSERT_TRUE(watcher->isActive());
  ASSERT_FALSE(m_fakes.tray->removed);
  closeApp();
  EXPECT_TRUE(watcher.isNull());
  EXPECT_TRUE(m_fakes.tray->removed);
}

}  // namespace
}  // namespace corvanta
