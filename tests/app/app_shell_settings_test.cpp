/*
 * Checks how the app shell changes, saves and hands on its settings, from its setters, from the
 * panel's signals and from real key presses. Tests write a settings file, start the app, make a
 * change and compare three places: the shell's values, the inputs given to the home screen and the
 * file on disk. Saving ends some time after the setter returns, so the file is polled, while the
 * values in memory are checked at once. A second fixture covers launching at sign-in, with a fake
 * registration in place of the system's.
 */
#include "screens/settings_panel.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "support/app_fixture.h"
#include "support/run_task.h"
#include "ui/advanced/advanced_panel.h"
#include "ui/transfer_card/transfer_card.h"
#include "ui/widgets/acrylic_background.h"
#include "ui/widgets/toast.h"

#include <QPushButton>
#include <QToolButton>

#include <QFileInfo>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::readFile;
using test::waitUntil;
using Values = AppSettings::Values;

class AppShellSettingsTest : public test::AppFixture {
protected:
  // The file must be written first, as startup reads it; when this returns, startup has finished
  // and setters act on the file's values.
  void start(const QByteArray& settings) {
    writeSettings(settings);
    startApp();
    finishStartup();
  }

  // The values the settings file holds now.
  Values fileValues() {
    const auto values = AppSettings::parse(readFile(settingsPath()));
    // This check does not stop the test, so an unreadable file is reported here and defaults are
    // returned for the comparisons that follow.
    EXPECT_TRUE(values.has_value());
    return values.value_or(Values{});
  }

  // Waits for the settings file to hold these values.
  bool fileHolds(const Values& expected) {
    // A file that cannot be parsed gives an empty optional, which equals no expected value, so the
    // wait simply goes on until the file is complete or time runs out.
    return waitUntil([&] { return AppSettings::parse(readFile(settingsPath())) == expected; });
  }
};

TEST_F(AppShellSettingsTest, SettersChangeTheFieldsThenSaveAsTheTableSays) {
  start(R"({"rememberSdPreset":false,"sdPreferredPresetId":"basic","hasSeenOnboarding":true})");
  // Starts from the shell's own values and changes only the fields a step should touch; the
  // whole-struct comparisons then also catch a setter that alters something else.
  Values expected = shell().settings();
  ASSERT_EQ(expected.sdPreferredPresetId, QStringLiteral("basic"));

  // Auto-start on turns remember on as well.
  shell().setSdAutoStartNextTime(true);
  expected.sdAutoStartNextTime = true;
  expected.rememberSdPreset = true;
  EXPECT_EQ(shell().settings(), expected);
  EXPECT_TRUE(shell().homeInputs().settings.rememberSdPreset);
  EXPECT_TRUE(fileHolds(expected));

  shell().setSdImportFullCard(true);
  expected.sdImportFullCard = true;
  EXPECT_TRUE(fileHolds(expected));

  shell().setStartMinimizedToTray(true);
  expected.startMinimizedToTray = true;
  EXPECT_TRUE(fileHolds(expected));

  // Remember off forgets the preferred preset and turns auto-start off.
  shell().setRememberSdPreset(false);
  expected.rememberSdPreset = false;
  expected.sdAutoStartNextTime = false;
  expected.sdPreferredPresetId.reset();
  EXPECT_EQ(shell().settings(), expected);
  EXPECT_TRUE(fileHolds(expected));

  // Auto-start off leaves remember as it is.
  shell().setRememberSdPreset(true);
  shell().setSdAutoStartNextTime(true);
  shell().setSdAutoStartNextTime(false);
  expected.rememberSdPreset = true;
  // The preferred preset stays empty in the expected values: turning remember on again does not
  // bring back the id that turning it off had dropped.
  EXPECT_TRUE(fileHolds(expected));
}

TEST_F(AppShellSettingsTest, ForgetSdAutomationClearsTheFourValuesAndSaves) {
  start(R"({"rememberSdPreset":true,"sdAutoStartNextTime":true,"sdImportFullCard":true,)"
        R"("sdPreferredPresetId":"basic","startMinimizedToTray":true,"hasSeenOnboarding":true})");
  shell().forgetSdAutomation();
  // Default values plus the two unrelated fields: this shows both that the four card values went
  // back to their defaults and that the rest of the settings survived.
  Values expected;
  expected.startMinimizedToTray = true;
  expected.hasSeenOnboarding = true;
  EXPECT_EQ(shell().settings(), expected);
  EXPECT_TRUE(fileHolds(expected));
}

TEST_F(AppShellSettingsTest, VerifyCopiesIsHeldInMemoryAndHandedToTheTransferCard) {
  start(R"({"hasSeenOnboarding":true})");
  // The raw bytes are kept, so that even a rewrite with a different layout would be noticed.
  const QByteArray before = readFile(settingsPath());
  EXPECT_FALSE(shell().homeScreen()->transferCard()->inputs().verifyCopies);

  Q_EMIT shell().homeScreen()->advancedPanel()->verifyCopiesToggled(true);
  EXPECT_TRUE(shell().verifyCopies());
  EXPECT_TRUE(shell().homeInputs().settings.verifyCopies);
  EXPECT_TRUE(shell().homeScreen()->transferCard()->inputs().verifyCopies);
  // A write that must not happen cannot be waited for, so the event loop runs for 100 ms to give a
  // stray save the chance to show up.
  test::spin(100);
  EXPECT_EQ(readFile(settingsPath()), before);

  // At the next start it is off again.
  closeApp();
  // The second start has no other source for the flag than the settings file, which never received
  // it.
  startApp();
  finishStartup();
  EXPECT_FALSE(shell().verifyCopies());
  EXPECT_FALSE(shell().homeScreen()->transferCard()->inputs().verifyCopies);
}

TEST_F(AppShellSettingsTest, ASwitchFlippedBeforeTheLoadKeepsItsPlaceOnTheFilesValues) {
  const QByteArray original =
      R"({"rememberSdPreset":true,"sdPreferredPresetId":"basic","hasSeenOnboarding":true})";
  writeSettings(original);
  startApp();
  // Guards the point of the test: if the settings were already loaded here, the setters below
  // would not be early ones.
  ASSERT_FALSE(shell().settingsLoaded());
  shell().setSdImportFullCard(true);  // before the continuation has read the file
  shell().setStartMinimizedToTray(true);
  EXPECT_EQ(readFile(settingsPath()), original) << "nothing written before the file was read";
  finishStartup();
  // Waits for the file to contain an early change, which can be written only after the load has
  // been merged with it.
  ASSERT_TRUE(waitUntil([this] {
    const auto saved = AppSettings::parse(readFile(settingsPath()));
    return saved && saved->sdImportFullCard;
  }));
  // The file's values, with the two changes made on them.
  const auto saved = AppSettings::parse(readFile(settingsPath()));
  // The same checks run on the values in memory and on those read back from disk, so the two
  // cannot drift apart unnoticed.
  for (const AppSettings::Values& values : {shell().settings(), *saved}) {
    EXPECT_TRUE(values.rememberSdPreset);
    EXPECT_EQ(values.sdPreferredPresetId, QStringLiteral("basic"));
    EXPECT_TRUE(values.hasSeenOnboarding);
    EXPECT_TRUE(values.sdImportFullCard);
    EXPECT_TRUE(values.startMinimizedToTray);
  }
  EXPECT_TRUE(shell().homeInputs().settings.sdImportFullCard);
}

TEST_F(AppShellSettingsTest, RememberedPresetNameFollowsThePresets) {
  start(R"({"rememberSdPreset":true,"sdPreferredPresetId":"default","hasSeenOnboarding":true})");
  PresetStore& presets = m_app->presets();
  ASSERT_TRUE(waitUntil([&] { return presets.isLoaded(); }));
  // Looks the name up anew at each call, so it follows the store: a name while the preset exists,
  // nullopt once it has been deleted.
  const auto named = [&]() -> std::optional<QString> {
    for (const TransferPreset& preset : presets.presets()) {
      if (preset.id() == QStringLiteral("default")) {
        return preset.name();
      }
    }
    return std::nullopt;
  };
  ASSERT_TRUE(named().has_value());
  EXPECT_EQ(shell().homeInputs().settings.rememberedPresetName, named());
  // The line joins the active parts with bullets. It ends in "Media folder" because this settings
  // file does not ask for the full card.
  EXPECT_EQ(HomeScreen::buildSdStatusLine(shell().homeScreen()->inputs().settings),
            QStringLiteral("SD automation: Remember preset \u2022 ") + *named() +
                QStringLiteral(" \u2022 Media folder"));

  test::runTask(presets.deletePreset(QStringLiteral("default")));
  // The name is derived from the store, so the deletion reaches the home inputs without any change
  // to the settings.
  EXPECT_EQ(shell().homeInputs().settings.rememberedPresetName, std::nullopt);
  EXPECT_EQ(
      HomeScreen::buildSdStatusLine(shell().homeScreen()->inputs().settings),
      QStringLiteral("SD automation: Remember preset \u2022 Preset not set \u2022 Media folder"));
  // The id stays in the settings.
  EXPECT_EQ(shell().settings().sdPreferredPresetId, QStringLiteral("default"));
  EXPECT_EQ(fileValues().sdPreferredPresetId, QStringLiteral("default"));
}

TEST_F(AppShellSettingsTest, TheAdvancedButtonOpensTheSheetAndItsCloseButtonClosesIt) {
  start(R"({"hasSeenOnboarding":true})");
  EXPECT_FALSE(shell().showAdvanced());
  shell().homeScreen()->transferCard()->advancedButton()->click();
  EXPECT_TRUE(shell().showAdvanced());
  // The shell's flag and the widget are checked separately, since the flag alone would not show
  // that the sheet really appeared.
  EXPECT_TRUE(shell().homeScreen()->settingsSheet()->isVisible());
  shell().homeScreen()->settingsPanel()->closeButton()->click();
  EXPECT_FALSE(shell().showAdvanced());
  EXPECT_FALSE(shell().homeScreen()->settingsSheet()->isVisible());

  // Escape closes it too, from inside the sheet or from the page under it.
  ASSERT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
  QWidget* advanced = shell().homeScreen()->transferCard()->advancedButton();
  // The first pass leaves the focus where opening the sheet puts it, the second moves it to the
  // page underneath. Both must end with the focus on the "Advanced" button.
  for (bool focusInSheet : {true, false}) {
    shell().toggleAdvanced();
    ASSERT_TRUE(shell().showAdvanced());
    if (!focusInSheet) {
      advanced->setFocus();
    }
    // The key goes to whichever widget has the focus, as a real key press would, and has to find
    // its way up from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(shell().showAdvanced()) << focusInSheet;
    EXPECT_EQ(QApplication::focusWidget(), advanced) << focusInSheet;
  }
}

TEST_F(AppShellSettingsTest, TheKeyboardAndAScreenReaderUseTheSheetFromItsFirstOpening) {
  start(R"({"hasSeenOnboarding":true})");
  ASSERT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
  // The sheet does not exist before it is first opened, so this test covers focus and Tab order in
  // a sheet that has only just been built.
  ASSERT_EQ(window()->findChild<QWidget*>(QStringLiteral("settingsSheet")), nullptr);
  QWidget* advanced = shell().homeScreen()->transferCard()->advancedButton();
  advanced->setFocus();
  QTest::keyClick(advanced, Qt::Key_Space);
  ASSERT_TRUE(shell().showAdvanced());
  // Opening moves the focus to the close button, so the keyboard is inside the sheet straight
  // away.
  EXPECT_EQ(QApplication::focusWidget(), shell().homeScreen()->settingsPanel()->closeButton());
  // Tab goes on into the sheet's first switch.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(window()
                  ->findChild<QWidget*>(QStringLiteral("launchOnStartupTile"))
                  ->isAncestorOf(QApplication::focusWidget()));
  // A screen reader's toggle on a switch reaches the shell as a click does.
  auto* verify = window()->findChild<QWidget*>(QStringLiteral("verifyCopiesTile"));
  ASSERT_NE(verify, nullptr);
  QWidget* verifySwitch = verify->findChild<QAbstractButton*>();
  ASSERT_NE(verifySwitch, nullptr);
  QAccessible::queryAccessibleInterface(verifySwitch)
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::toggleAction());
  // The action was sent to the switch, which only asks for the flip; the value is true because the
  // shell handled that request.
  EXPECT_TRUE(shell().verifyCopies());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(shell().showAdvanced());
  EXPECT_EQ(QApplication::focusWidget(), advanced);
}

TEST_F(AppShellSettingsTest, EachSettingsControlReachesItsSetter) {
  // The panel's signals, as its controls emit them, change the shell's values and the file.
  start(R"({"hasSeenOnboarding":true})");
  AdvancedPanel* panel = shell().homeScreen()->advancedPanel();
  Values expected = shell().settings();
  // Emitting the signals directly leaves the controls out and tests the connections from the panel
  // to the shell's setters.
  Q_EMIT panel->sdImportFullCardToggled(true);
  expected.sdImportFullCard = true;
  Q_EMIT panel->startMinimizedToTrayToggled(true);
  expected.startMinimizedToTray = true;
  Q_EMIT panel->sdAutoStartNextTimeToggled(true);
  expected.sdAutoStartNextTime = true;
  expected.rememberSdPreset = true;
  EXPECT_EQ(shell().settings(), expected);
  // Three changes in quick succession must end with all of them in the file, whichever saves were
  // made on the way.
  EXPECT_TRUE(fileHolds(expected));
  Q_EMIT panel->rememberSdPresetToggled(false);
  expected.rememberSdPreset = false;
  expected.sdAutoStartNextTime = false;
  EXPECT_EQ(shell().settings(), expected);
  Q_EMIT panel->forgetSdAutomationRequested();
  // Remember and auto-start are already off here, so the full-card value is the one that changes;
  // starting minimized is not part of the card automation and stays on.
  expected.sdImportFullCard = false;
  EXPECT_EQ(shell().settings(), expected);
  EXPECT_TRUE(fileHolds(expected));
}

// Starts the app in SetUp for the tests of the sign-in registration. The fake registration can
// fail or hold its operations and counts them, so tests can look at the shell before, during and
// after a change.
class LaunchAtSignInTest : public AppShellSettingsTest {
protected:
  void SetUp() override {
    AppShellSettingsTest::SetUp();
    start(R"({"hasSeenOnboarding":true})");
    // A minute is far longer than a test takes, so the toast cannot hide itself before its text
    // has been checked.
    shell().toast()->setDuration(std::chrono::milliseconds(60000));
  }
  // Returns false if the change is still running when the wait ends, so callers assert on it
  // before they read the outcome.
  bool changeFinished() {
    return waitUntil([this] { return !shell().registrationBusy(); });
  }
};

TEST_F(LaunchAtSignInTest, RegisteringShowsTheMessage) {
  Q_EMIT shell().homeScreen()->advancedPanel()->launchOnStartupToggled(true);
  ASSERT_TRUE(changeFinished());
  EXPECT_TRUE(shell().launchOnStartup());
  EXPECT_TRUE(shell().homeInputs().settings.launchOnStartup);
  // What gets registered is the path of the running executable, here the test program itself.
  EXPECT_EQ(m_fakes.registration->addedPath, QCoreApplication::applicationFilePath());
  EXPECT_TRUE(shell().toast()->isVisible());
  EXPECT_EQ(shell().toast()->text(), QStringLiteral("Corvanta will now launch at sign-in."));
  // A screen reader is given the same words that the toast shows.
  EXPECT_EQ(shell().toast()->accessibleName(), shell().toast()->text());

  shell().setLaunchOnStartup(false);
  ASSERT_TRUE(changeFinished());
  EXPECT_FALSE(shell().launchOnStartup());
  EXPECT_FALSE(m_fakes.registration->registered);
}

TEST_F(LaunchAtSignInTest, AFailedRegistrationLeavesTheSwitchOffSilently) {
  m_fakes.registration->failAdd = true;
  shell().setLaunchOnStartup(true);
  ASSERT_TRUE(changeFinished());
  EXPECT_FALSE(shell().launchOnStartup());
  // A failure gives no message; the switch staying off is the only sign of it.
  EXPECT_FALSE(shell().toast()->isVisible());
}

TEST_F(LaunchAtSignInTest, FlipsWhileAChangeRunsAreIgnored) {
  // The fake now stops inside the operation until its gate is opened, which keeps the shell busy
  // for as long as the checks need.
  m_fakes.registration->holdOperations = true;
  shell().setLaunchOnStartup(true);
  EXPECT_TRUE(shell().registrationBusy());
  EXPECT_FALSE(shell().launchOnStartup());  // the switch shows its old value meanwhile
  // Both flips arrive while the shell is busy and are dropped, not queued: afterwards there is one
  // add and no remove, where a queue would have left a remove and a second add.
  shell().setLaunchOnStartup(false);
  shell().setLaunchOnStartup(true);
  m_fakes.registration->gate.open();
  ASSERT_TRUE(changeFinished());
  EXPECT_EQ(m_fakes.registration->adds, 1);
  EXPECT_EQ(m_fakes.registration->removes, 0);
  EXPECT_TRUE(shell().launchOnStartup());

  // Once it is done, the next flip goes through.
  m_fakes.registration->holdOperations = false;
  shell().setLaunchOnStartup(false);
  ASSERT_TRUE(changeFinished());
  EXPECT_EQ(m_fakes.registration->removes, 1);
  EXPECT_FALSE(shell().launchOnStartup());
}

TEST_F(LaunchAtSignInTest, TheMessageGoesAwayByItself) {
  // Short enough for the test to see the toast leave, yet it must still be up when the geometry is
  // read below.
  shell().toast()->setDuration(std::chrono::milliseconds(30));
  shell().setLaunchOnStartup(true);
  ASSERT_TRUE(changeFinished());
  ASSERT_TRUE(shell().toast()->isVisible());
  const QRect toast = shell().toast()->geometry();
  // QRect::bottom() is one less than the real lower edge: a toast at y 500 with height 40 gives
  // 539, not 540. The added 1 makes up for that before the margin is counted.
  EXPECT_EQ(toast.bottom() + 1 + Toast::bottomMargin, shell().height());
  // Centring in whole pixels can be off by one when a width is odd.
  EXPECT_NEAR(toast.center().x(), shell().width() / 2, 1);
  EXPECT_TRUE(waitUntil([this] { return !shell().toast()->isVisible(); }, 2000));
}

}  // namespace
}  // namespace corvanta
