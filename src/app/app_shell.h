#pragma once

#include "app/shell_services.h"
#include "app/startup_options.h"
#include "models/duplicate_action.h"
#include "models/sort_mode.h"
#include "screens/home_screen.h"
#include "services/app_settings.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class OnboardingDialog;
class PresetStore;
class SdCardWatcher;
class StartupRegistration;
class Toast;
class TransferEngine;
struct DetectedCard;

// The root screen: the main window's page. It owns the shell's state (the settings, the sign-in
// flag, the switches held in memory), the tray, the card watcher and the transient messages, and
// hands the home screen its inputs on every change. It listens to the window's close requests and
// to the tray.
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
  bool cardDialogOpen() const { return m_cardDialogOpen; }
  bool isQuitting() const { return m_isQuitting; }
  bool launchOnStartup() const;
  // The six values of the settings file.
  const AppSettings::Values& settings() const;
  bool settingsLoaded() const { return m_settingsLoaded; }
  bool startupContinuationDone() const { return m_startupDone; }

  SdCardWatcher& cardWatcher() const { return *m_cardWatcher; }
  Tray* tray() const { return m_tray.get(); }
  HomeScreen* homeScreen() const { return m_home; }
  Toast* toast() const { return m_toast; }
  // What the home screen is given, from the present state.
  HomeScreen::Inputs homeInputs();

  // Start-up continuation steps.
  QCoro::Task<void> loadSettings();
  QCoro::Task<void> loadStartupSettings();
  void initTray();
  void startCardWatcher();

  // The settings panel's setters: each changes the field, refreshes, then saves the settings file
  // where it is stored there.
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
  void quitApp();
  void onTrayMenuItemClick(const QString& key);
  void showToast(const QString& text);

  // The flows that join the start-up continuation: the update prompt, the welcome tutorial, and
  // the handler of a detected card.
  void maybeShowUpdatePrompt();
  QCoro::Task<void> showOnboardingDialog();
  // The welcome tutorial while it is open.
  OnboardingDialog* onboardingDialog() const;
  void onCardDetected(const DetectedCard& card);

Q_SIGNALS:
  void startupContinuationFinished();
  void launchOnStartupChangeFinished();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void scheduleStartupContinuation();
  QCoro::Task<void> runStartupContinuation();
  QCoro::Task<void> changeLaunchOnStartup(bool on);
  QCoro::Task<void> writeSettings();
  QCoro::Task<void> finishOnboarding();
  // Lets the settings' running saves end (within a bound) before the shell goes.
  void waitForSettingsSaves();
  void changeSettings(const std::function<void(AppSettings::Values&)>& change);
  void refresh();
  // The reaction to a close request on the main window; true when the window may close.
  bool onWindowClose();
  bool trayAvailable() const;

  StartupOptions m_options;
  TransferEngine& m_engine;
  PresetStore& m_presets;
  ShellServices m_services;
  QWidget* m_window;

  AppSettings* m_settings;
  StartupRegistration* m_registration;
  SdCardWatcher* m_cardWatcher;
  std::unique_ptr<Tray> m_tray;
  HomeScreen* m_home;
  Toast* m_toast;

  bool m_showAdvanced = false;
  bool m_verifyCopies = false;
  bool m_cardDialogOpen = false;
  bool m_isQuitting = false;
  bool m_settingsLoaded = false;
  bool m_registrationBusy = false;
  bool m_firstFrameDrawn = false;
  bool m_waitingForFirstFrame = false;
  bool m_startupStarted = false;
  bool m_startupDone = false;
  bool m_tearingDown = false;
  QPointer<OnboardingDialog> m_onboarding;
};

}  // namespace corvanta
