#include "services/presets/preset_store.h"
#include "support/app_fixture.h"
#include "support/run_task.h"
#include "ui/advanced/advanced_panel.h"
#include "ui/advanced/toggle_tile.h"
#include "ui/widgets/toggle_switch.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;

// The advanced panel in the running app's settings sheet: what it shows after the shell has
// handled a flip.
class AdvancedPanelShellTest : public test::AppFixture {
protected:
  // The settings have to be on disk before the app starts, since startup reads them; the sheet is
  // opened last so that its switches can be clicked.
  void start(const QByteArray& settings) {
    writeSettings(settings);
    startApp();
    finishStartup();
    shell().toggleAdvanced();
  }
  AdvancedPanel& panel() { return *shell().homeScreen()->advancedPanel(); }
  // A real mouse click on the inner switch takes the same route as a user's, through
  // flipRequested.
  void flip(ToggleTile* tile) { QTest::mouseClick(tile->toggle(), Qt::LeftButton); }
  static bool on(ToggleTile* tile) { return tile->toggle()->isChecked(); }
};

TEST_F(AdvancedPanelShellTest, AutoStartBringsRememberAlongAndRememberOffTakesItAway) {
  start(R"({"hasSeenOnboarding":true})");
  EXPECT_EQ(panel().rememberedPresetLabel()->text(), "None");
  flip(panel().sdAutoStartTile());
  EXPECT_TRUE(on(panel().sdAutoStartTile()));
  // Only auto-start was clicked; remember came on through the shell's rule that the first needs
  // the second.
  EXPECT_TRUE(on(panel().rememberSdPresetTile()));
  EXPECT_EQ(panel().rememberSdPresetTile()->line(),
            "Corvanta remembers your last SD import preset.");
  EXPECT_EQ(panel().sdAutoStartTile()->line(),
            "When a card is detected, Corvanta starts importing automatically.");

  flip(panel().rememberSdPresetTile());
  EXPECT_FALSE(on(panel().rememberSdPresetTile()));
  // The rule also works the other way: without a remembered preset auto-start cannot stay on.
  EXPECT_FALSE(on(panel().sdAutoStartTile()));
  EXPECT_EQ(panel().rememberedPresetLabel()->text(), "None");
}

TEST_F(AdvancedPanelShellTest, ForgetTurnsTheThreeCardSwitchesOffAndForgetsThePreset) {
  start(R"({"rememberSdPreset":true,"sdAutoStartNextTime":true,"sdImportFullCard":true,)"
        R"("sdPreferredPresetId":"basic","hasSeenOnboarding":true})");
  // The label shows a preset's name while the settings hold just its id, so the presets must be
  // loaded before "basic" can be resolved.
  ASSERT_TRUE(waitUntil([this] { return m_app->presets().isLoaded(); }));
  // Makes sure there is something to forget; otherwise the "None" at the end would prove nothing.
  ASSERT_NE(panel().rememberedPresetLabel()->text(), "None");
  for (ToggleTile* tile : {panel().rememberSdPresetTile(), panel().sdAutoStartTile(),
                           panel().sdImportFullCardTile()}) {
    EXPECT_TRUE(on(tile));
  }
  panel().forgetButton()->click();
  for (ToggleTile* tile : {panel().rememberSdPresetTile(), panel().sdAutoStartTile(),
                           panel().sdImportFullCardTile()}) {
    EXPECT_FALSE(on(tile)) << tile->title().toStdString();
  }
  EXPECT_EQ(panel().rememberedPresetLabel()->text(), "None");
  EXPECT_EQ(panel().sdImportFullCardTile()->line(),
            "Imports only the media folder (for example DCIM).");
}

TEST_F(AdvancedPanelShellTest, ADeletedRememberedPresetShowsNone) {
  start(R"({"rememberSdPreset":true,"sdPreferredPresetId":"default","hasSeenOnboarding":true})");
  PresetStore& presets = m_app->presets();
  ASSERT_TRUE(waitUntil([&] { return presets.isLoaded(); }));
  EXPECT_NE(panel().rememberedPresetLabel()->text(), "None");
  test::runTask(presets.deletePreset(QStringLiteral("default")));
  // The settings still name the id "default", but no preset answers to it any more, so the label
  // falls back to "None".
  EXPECT_EQ(panel().rememberedPresetLabel()->text(), "None");
}

TEST_F(AdvancedPanelShellTest, VerifiedCopyIsOffAfterEveryStart) {
  start(R"({"hasSeenOnboarding":true})");
  EXPECT_FALSE(on(panel().verifyCopiesTile()));
  flip(panel().verifyCopiesTile());
  EXPECT_TRUE(on(panel().verifyCopiesTile()));
  EXPECT_EQ(panel().verifyCopiesTile()->line(),
            "Every copied file is checksum-verified after transfer.");
  // The restart uses the same data folder without writing the settings again, so a saved flip
  // would show up as an on switch below.
  closeApp();
  startApp();
  finishStartup();
  shell().toggleAdvanced();
  EXPECT_FALSE(on(panel().verifyCopiesTile()));
  EXPECT_EQ(panel().verifyCopiesTile()->line(),
            "Faster transfers, but copied files are not checksum-verified.");
}

TEST_F(AdvancedPanelShellTest, TheLaunchSwitchStaysOffWhenTheRegistrationFails) {
  m_fakes.registration->failAdd = true;
  start(R"({"hasSeenOnboarding":true})");
  flip(panel().launchOnStartupTile());
  ASSERT_TRUE(waitUntil([this] { return !shell().registrationBusy(); }));
  EXPECT_EQ(m_fakes.registration->adds, 1);
  EXPECT_FALSE(on(panel().launchOnStartupTile()));
  EXPECT_EQ(panel().launchOnStartupTile()->line(), "Corvanta only runs when you open it manually.");

  m_fakes.registration->failAdd = false;
  flip(panel().launchOnStartupTile());
  ASSERT_TRUE(waitUntil([this] { return on(panel().launchOnStartupTile()); }));
#ifdef Q_OS_WIN
  EXPECT_EQ(panel().launchOnStartupTile()->line(),
            "Corvanta starts with Windows and can keep watching for SD cards in the tray.");
#else
  EXPECT_EQ(panel().launchOnStartupTile()->line(),
            "Corvanta starts when you sign in and can keep watching for SD cards in the tray.");
#endif
}

}  // namespace
}  // namespace corvanta
