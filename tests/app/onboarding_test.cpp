/*
 * Checks the tutorial shown on a first start, and what waits for it to end. The fixture starts the
 * app and hands over the dialog once it is visible; small helpers then read the live labels,
 * bullets and buttons. On a first start the card watcher stays inactive and no settings file
 * exists until Skip or "Get started" is clicked; either one saves the settings, closes the dialog
 * and lets the startup go on. The settings file carries state from one start to the next, so the
 * tests that repeat a round remove it first.
 */
#include "services/cards/sd_card_watcher.h"
#include "services/settings/app_settings.h"
#include "support/accessibility.h"
#include "support/app_fixture.h"
#include "ui/advanced/advanced_panel.h"
#include "ui/onboarding/onboarding_dialog.h"

#include <QAccessible>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::readFile;
using test::waitUntil;

class OnboardingTest : public test::AppFixture {
protected:
  // Starts the app and waits for the tutorial to be on screen.
  OnboardingDialog* startUntilTutorial(const QStringList& arguments = {"corvanta"}) {
    startApp(arguments);
    // A failed wait is recorded but does not stop the test, so the pointer returned may be null;
    // the callers check it.
    EXPECT_TRUE(waitUntil([this] {
      return shell().onboardingDialog() != nullptr && shell().onboardingDialog()->isVisible();
    }));
    return shell().onboardingDialog();
  }

  static QString text(OnboardingDialog* dialog, const char* name) {
    // Looks the label up by its object name, so a name changed in the dialog has to change in
    // these tests as well.
    return dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }
  static QStringList bullets(OnboardingDialog* dialog) {
    QStringList texts;
    // Hidden labels are found too, so bullets left over from an earlier page would show up here:
    // after the three of page one, the last page must give exactly two.
    for (const QLabel* label : dialog->findChildren<QLabel*>("onboardingBullet")) {
      texts.append(label->text());
    }
    return texts;
  }
  // Which of Back, Skip and the primary button are shown, and the primary's text.
  static QStringList actions(OnboardingDialog* dialog) {
    // The order is fixed as Back, Skip, primary, and the expected lists follow it. A button is
    // also not visible while its dialog is hidden, so this is meaningful only with the tutorial on
    // screen.
    QStringList shown;
    for (const QPushButton* button :
         {dialog->backButton(), dialog->skipButton(), dialog->nextButton()}) {
      if (button->isVisible()) {
        shown.append(button->text());
      }
    }
    return shown;
  }
  bool seenInFile() {
    // A file that does not parse counts as not seen.
    const auto values = AppSettings::parse(readFile(settingsPath()));
    return values && values->hasSeenOnboarding;
  }
};

TEST_F(OnboardingTest, FirstStartShowsThePagesAndTheCardWatcherWaitsForTheEnd) {
  OnboardingDialog* dialog = startUntilTutorial();
  ASSERT_NE(dialog, nullptr);
  // A modal dialog of the window, as every other: no window of its own (no minimise or maximise
  // button to cover the card with), a barrier dimming the whole page, its box centred on it, and
  // a screen reader meets a modal dialog named by the page.
  EXPECT_FALSE(dialog->isWindow());
  EXPECT_EQ(dialog->window(), window());
  EXPECT_EQ(dialog->geometry(), window()->rect());
  // Centres are whole pixels, so halving an odd size can shift them; the limit of 2 leaves room
  // for one pixel on each axis.
  const QPoint offset = dialog->box()->geometry().center() - window()->rect().center();
  EXPECT_LE(offset.manhattanLength(), 2);
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(dialog);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->role(), QAccessible::Dialog);
  EXPECT_TRUE(reader->state().modal);
  EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Welcome to Corvanta"));
  EXPECT_EQ(test::unnamedControls(dialog), QStringList());
  EXPECT_FALSE(shell().cardWatcher().isActive());
  EXPECT_FALSE(shell().startupContinuationDone());

  EXPECT_EQ(text(dialog, "onboardingTitle"), "Welcome to Corvanta");
  EXPECT_EQ(text(dialog, "onboardingBody"),
            "Corvanta helps creators copy footage, photos, and project files quickly and safely.");
  EXPECT_EQ(bullets(dialog), (QStringList{"Queue-based transfers", "Duplicate handling",
                                          "Cleaner imports for creator workflows"}));
  EXPECT_EQ(text(dialog, "onboardingStep"), "Step 1 of 3");
  EXPECT_EQ(actions(dialog), (QStringList{"Skip", "Next"}));

  dialog->nextButton()->click();
  EXPECT_EQ(text(dialog, "onboardingTitle"), "How Corvanta works");
  EXPECT_EQ(text(dialog, "onboardingBody"),
            "Start a transfer in a few simple steps and let Corvanta handle the rest.");
  EXPECT_EQ(bullets(dialog),
            (QStringList{"Choose a source folder or SD card", "Choose a destination",
                         "Start now or add it to the queue"}));
  EXPECT_EQ(text(dialog, "onboardingStep"), "Step 2 of 3");
  EXPECT_EQ(actions(dialog), (QStringList{"Back", "Skip", "Next"}));

  dialog->nextButton()->click();
  EXPECT_EQ(text(dialog, "onboardingTitle"), "Power features");
  EXPECT_EQ(text(dialog, "onboardingBody"),
            "Advanced tools are built in when you need more speed, safety, and automation.");
  EXPECT_EQ(bullets(dialog),
            (QStringList{"Verified copy for safer transfers", "SD card automation and presets"}));
  EXPECT_EQ(text(dialog, "onboardingStep"), "Step 3 of 3");
  EXPECT_EQ(actions(dialog), (QStringList{"Back", "Skip", "Get started"}));

  dialog->backButton()->click();
  EXPECT_EQ(text(dialog, "onboardingStep"), "Step 2 of 3");

  // Escape and a click on the dimmed page around it leave it open.
  QTest::keyClick(dialog, Qt::Key_Escape);
  // The dialog fills the window and its box is centred, so a point 5 pixels from the corner lands
  // on the dimmed part.
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
  test::spin(50);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(shell().cardWatcher().isActive());
  // Paging forward and back saves nothing; only finishing does.
  EXPECT_FALSE(QFileInfo::exists(settingsPath()));
}

TEST_F(OnboardingTest, BothFinishButtonsSaveThatTheTutorialWasSeen) {
  for (const bool fromLastPage : {false, true}) {
    SCOPED_TRACE(fromLastPage ? "Get started" : "Skip");
    // Without this, the second round would find the tutorial marked as seen by the first and would
    // not show it.
    QFile::remove(settingsPath());
    QPointer<OnboardingDialog> dialog = startUntilTutorial();
    ASSERT_TRUE(dialog);
    if (fromLastPage) {
      dialog->nextButton()->click();
      dialog->nextButton()->click();
      ASSERT_EQ(dialog->nextButton()->text(), "Get started");
      dialog->nextButton()->click();
    } else {
      dialog->skipButton()->click();
    }
    // The QPointer turns null when the dialog is deleted, so this waits for its real end; a plain
    // pointer would be left dangling.
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(seenInFile());  // saved before the dialog closed
    EXPECT_TRUE(shell().settings().hasSeenOnboarding);
    // The rest of the startup was held back by the tutorial, so it is run to its end before the
    // watcher is expected to be active.
    finishStartup();
    EXPECT_TRUE(shell().cardWatcher().isActive());
    closeApp();
  }
}

TEST_F(OnboardingTest, ASignInStartNeverShowsItAndTheNextOrdinaryStartDoes) {
  startApp({QStringLiteral("corvanta"), QStringLiteral("--startup")});
  finishStartup();
  EXPECT_EQ(shell().onboardingDialog(), nullptr);
  // A sign-in start does not mark the tutorial as seen, which is what lets the ordinary start
  // below show it.
  EXPECT_FALSE(shell().settings().hasSeenOnboarding);
  EXPECT_TRUE(shell().cardWatcher().isActive());
  closeApp();

  EXPECT_NE(startUntilTutorial(), nullptr);
  closeApp();  // the tutorial closes with the app
  // Closing the app with the tutorial open is not finishing it, so nothing is saved.
  EXPECT_FALSE(QFileInfo::exists(settingsPath()));
}

TEST_F(OnboardingTest, ReopenedFromTheSettingsItStartsOnThePageOneAndSavesAgain) {
  // The second value has nothing to do with the tutorial; it is there to be found again after each
  // save.
  writeSettings(R"({"hasSeenOnboarding":true,"sdImportFullCard":true})");
  startApp();
  finishStartup();
  EXPECT_EQ(shell().onboardingDialog(), nullptr);
  shell().toggleAdvanced();
  QPushButton* reopen = shell().homeScreen()->advancedPanel()->tutorialButton();

  for (int round = 0; round < 2; ++round) {
    // With the file gone, what is read at the end of the round must have been written in that
    // round, and the card option in it must come from the settings the app holds in memory.
    QFile::remove(settingsPath());
    reopen->click();
    // Read straight after the click, so the dialog has to exist by the time the click returns;
    // only its showing is waited for.
    QPointer<OnboardingDialog> dialog = shell().onboardingDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(text(dialog, "onboardingStep"), "Step 1 of 3");
    EXPECT_EQ(actions(dialog), (QStringList{"Skip", "Next"}));
    dialog->nextButton()->click();
    dialog->nextButton()->click();  // left on the last page: the next opening starts again
    dialog->skipButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    // The settings are written again, with nothing else changed.
    const auto values = AppSettings::parse(readFile(settingsPath()));
    ASSERT_TRUE(values.has_value());
    EXPECT_TRUE(values->hasSeenOnboarding);
    EXPECT_TRUE(values->sdImportFullCard);
  }
}

}  // namespace
}  // namespace corvanta
