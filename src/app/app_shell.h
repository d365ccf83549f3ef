#pragma once

#include "app/shell_services.h"
#include "app/startup_options.h"
#include "models/duplicate_action.h"
#include "models/sort_mode.h"
#include "screens/home_screen.h"
#include "services/settings/app_settings.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace corvanta {

class AdvancedPanel;
class CardImportFlow;
class OnboardingDialog;
class PresetStore;
class SdCardWatcher;
class SignInSetting;
class Toast;
class TransferEngine;
class UpdatePrompt;

// The root screen: the main window's page. It owns the shell's state (the settings, the sign-in
// flag, the switches held in memory), the tray, the card watcher with the card import flow, and
// the transient messages, and hands the home screen its inputs on every change. It connects once
// to the intents of the home screen's panels, and listens to the window's close requests and to
// the tray. Its end is `shutdown()`, awaited before the window goes.
class AppShell final : public QWidget {
  Q_OBJECT

public:
  static constexpr DuplicateAction defaultDuplicateAction = DuplicateAction::rename;
  static constexpr SortMode defaultSortMode = SortMode::none;

  // `window` is the main window this page fills; it becomes the page's parent.
  AppShell(const StartupOptions& options, TransferEngine& engine, PresetStore& presets,
           ShellServices services, QWidget* window);
  ~AppShell() override;

  const StartupOptions& options() const { return m_options; }
  bool showAdvanced() const { return m_showAdvanced; }
  bool verifyCopies() const { return m_verifyCopies; }
  bool isQuitting() const { return m_isQuitting; }
  bool launchOnStartup() const;
  // The six values of the settings file.
  const AppSettings::Values& settings() const;
  bool settingsLoaded() const { return m_settingsLoaded; }
  bool startupContinuationDone() const { return m_startupDone; }

  SdCardWatcher& cardWatcher() const { return *m_cardWatcher; }
  CardImportFlow& cardImport() const { return *m_cardImport; }
  Tray* tray() const { return m_tray.get(); }
  HomeScreen* homeScreen() const { return m_home; }
  Toast* toast() const { return m_toast; }
  // What the home screen is given, from the present state.
  HomeScreen::Inputs homeInputs() const;

  // Start-up continuation steps.
  QCoro::Task<void> loadSettings();
  QCoro::Task<void> loadStartupSettings();
  void initTray();
  void startCardWatcher();

  // What the settings sheet's controls ask for: each changes the field, refreshes, then saves the
  // settings file where it is stored there.
  void toggleAdvanced();
  void setVerifyCopies(bool on);
  void setRememberSdPreset(bool on);
  void setSdAutoStartNextTime(bool on);
  void setSdImportFullCard(bool on);
  void forgetSdAutomation();
  void setStartMinimizedToTray(bool on);
  // Adds or removes the sign-in registration. Ignored while a change (or the start-up query) is
  // under way, so that two registry writes never run at once.
  void setLaunchOnStartup(bool on);
  bool registrationBusy() const { return m_registrationBusy; }
  // Rewrites the settings file with the present values; never before the file has been loaded.
  void saveSettings();

  // The window and the tray.
  void showWindow();
  void hideWindow();
  // Asks for the end of the application: `quitRequested` follows on a later turn of the event
  // loop, never inside the signal (a tray menu's, a close request) that asked. Once.
  void quitApp();
  void onTrayMenuItemClick(const QString& key);
  // Enables the tray's entries that apply to the window as it is (shown or hidden).
  void menuFollowsWindow();
  // The cards the tray's menu offers to eject: the removable volumes mounted now.
  const QStringList& trayCards() const { return m_trayCards; }
  void showToast(const QString& text);
  // Shows the folder in the file manager, or says why not.
  QCoro::Task<void> openFolder(const QString& folder);

  // The flows that join the start-up continuation: the update prompt and the welcome tutorial.
  void maybeShowUpdatePrompt();
  // Opens the tutorial (or waits for the open one); completes when it has closed.
  QCoro::Task<void> showOnboardingDialog();
  // The welcome tutorial while it is open.
  OnboardingDialog* onboardingDialog() const;
  // "Check archive…": a folder picked, then checked in a dialog (ArchiveCheckDialog); completes
  // when the dialog has closed.
  QCoro::Task<void> checkArchive();

  // An update installer has started: runs the ordered shutdown, then ends the process with status
  // 0 through the services. Runs once.
  QCoro::Task<void> endProcessForInstaller();

  // The ordered end of the shell, before its window goes: awaits the start-up's reading of the
  // settings files when a quit comes while it runs, the engine's close (its state written, the
  // debounced save still pending included, and its runner and load ended), then the running
  // settings and presets saves (each within a bound), then stops the card watcher and removes the
  // tray. A second call awaits the first. The window stays; its owner deletes it.
  QCoro::Task<void> shutdown();
  bool isShutDown() const { return m_shutDown; }

Q_SIGNALS:
  void startupContinuationFinished();
  void startupReadsFinished();
  void launchOnStartupChangeFinished();
  // The user asked to quit (the tray's "Quit", or a close where no tray could bring the window
  // back): the owner runs the ordered shutdown.
  void quitRequested();
  void shutdownFinished();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The services' folder picker, opened where it was last left for each purpose and recording
  // the choice in the settings; none without one.
  std::shared_ptr<FolderPicker> rememberingPicker() const;
  void connectPanels();
  // The history's verdicts and "Eject" on the cards mounted now, and the tray's "Eject" entries.
  void connectCardRelease();
  // The tray's menu: the window's entries, "Eject {card}" for each card mounted, "Quit".
  void setTrayMenu();
  // Takes the mounted cards again for the tray's menu.
  QCoro::Task<void> refreshTrayCards();
  // The tray's "Eject {card}": says how it ended, in the window's toast or, with the window
  // hidden, in a notification.
  QCoro::Task<void> ejectFromTray(const QString& root);
  // "EOS_DIGITAL" for a card mounted at "/media/photo/EOS_DIGITAL".
  static QString cardName(const QString& root);
  void connectAdvancedPanel(AdvancedPanel* panel);
  void scheduleStartupContinuation();
  QCoro::Task<void> runStartupContinuation();
  QCoro::Task<void> keepHiddenOnlyWithATray();
  QCoro::Task<void> changeLaunchOnStartup(bool on);
  QCoro::Task<void> writeSettings();
  QCoro::Task<void> finishOnboarding();
  using SettingsChange = std::function<void(AppSettings::Values&)>;
  // Changes the values, refreshes through `changed`, and saves them; before the file has been
  // read, the change is kept and made again on the file's values once they are in.
  void changeSettings(const SettingsChange& change);
  QCoro::Task<void> awaitStoresSaved();
  void refresh();
  // The reaction to a close request on the main window; true when the window may close.
  bool onWindowClose();
  // Without a tray, a close while transfers are active asks before quitting.
  QCoro::Task<void> askToQuit(int activeTransfers);
  bool trayAvailable() const;

  StartupOptions m_options;
  TransferEngine& m_engine;
  PresetStore& m_presets;
  ShellServices m_services;
  QWidget* m_window;

  AppSettings* m_settings;
  SignInSetting* m_signInSetting;
  SdCardWatcher* m_cardWatcher;
  std::unique_ptr<Tray> m_tray;
  QStringList m_trayCards;
  HomeScreen* m_home;
  Toast* m_toast;
  CardImportFlow* m_cardImport;
  UpdatePrompt* m_updatePrompt;

  bool m_showAdvanced = false;
  bool m_verifyCopies = false;
  bool m_isQuitting = false;
  bool m_settingsLoaded = false;
  bool m_registrationBusy = false;
  bool m_firstFrameDrawn = false;
  bool m_waitingForFirstFrame = false;
  bool m_startupStarted = false;
  bool m_startupDone = false;
  bool m_startupReading = false;  // the start-up reads the settings files
  bool m_endingForInstaller = false;
  bool m_shuttingDown = false;
  bool m_shutDown = false;
  bool m_askingToQuit = false;
  QPointer<OnboardingDialog> m_onboarding;
  QList<SettingsChange> m_changesBeforeLoad;
};

}  // namespace corvanta
