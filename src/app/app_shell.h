#pragma once

#include "app/shell_services.h"
#include "app/startup_options.h"
#include "models/duplicate_action.h"
#include "models/sort_mode.h"
#include "models/transfer_preset.h"
#include "platform/paths.h"
#include "screens/home_screen.h"
#include "services/settings/app_settings.h"
#include "ui/card_import/card_detected_dialog.h"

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
  // Imports the card with the remembered preset, or asks in the "SD card detected" dialog;
  // completes when the card has been dealt with. A card reported while the dialog is open is
  // dropped.
  QCoro::Task<void> onCardDetected(const DetectedCard& card);

  // The card import flow.
  // The card's root with "/" as "\" and trimmed, a bare drive ("E:") given its "\". Elsewhere
  // than on Windows a mount point is only trimmed.
  static QString normalizeRoot(const QString& path, PathStyle style = nativePathStyle);
  // The first of the camera folders ("DCIM", "PRIVATE", "AVCHD", "MP_ROOT") that exists on the
  // card, else the normalised root.
  static QCoro::Task<QString> bestImportRoot(const QString& path,
                                             PathStyle style = nativePathStyle);
  // Shows the "SD card detected" dialog for the card; completes when it has closed.
  QCoro::Task<void> showCardDetectedDialog(const DetectedCard& card);
  // Adds the card's job with the preset's settings, or says that the preset has no destination.
  void startImportFromCard(const QString& importRoot, const TransferPreset& preset);
  void showSdPresetNeedsDestinationMessage(const TransferPreset& preset);
  // The open "SD card detected" dialog, if any.
  CardDetectedDialog* cardDialog() const { return m_cardDialog; }

  // An update installer has started: writes the engine's and the settings' pending saves (within
  // a bound), then ends the process with status 0 through the services. Runs once.
  QCoro::Task<void> endProcessForInstaller();

  // The welcome tutorial while it is open.
  OnboardingDialog* onboardingDialog() const;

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
  // The card flow's parts.
  std::optional<TransferPreset> preferredSdPreset() const;
  QCoro::Task<QString> importRootFor(const QString& cardRoot, bool fullCard) const;
  QCoro::Task<void> importFromCardDialog(const DetectedCard& card, const TransferPreset& preset,
                                         bool remember, bool autoStartNextTime, bool fullCard);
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
  QPointer<CardDetectedDialog> m_cardDialog;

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
  bool m_endingForInstaller = false;
  bool m_tearingDown = false;
  QPointer<OnboardingDialog> m_onboarding;
};

}  // namespace corvanta
