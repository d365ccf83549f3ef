#include "app/app_shell.h"

#include "app/card_import_flow.h"
#include "app/job_end_notifier.h"
#include "app/remembering_folder_picker.h"
#include "platform/fs/async_fs.h"
#include "services/cards/sd_card_watcher.h"
#include "services/presets/preset_store.h"
#include "services/settings/sign_in_setting.h"
#include "services/transfer/transfer_engine.h"
#include "ui/advanced/advanced_panel.h"
#include "ui/archive/archive_check_dialog.h"
#include "ui/onboarding/onboarding_dialog.h"
#include "ui/update/update_prompt.h"
#include "ui/widgets/toast.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace corvanta {

namespace {

// The longest the start-up continuation waits for the shown window's first frame.
constexpr std::chrono::milliseconds firstFrameWait{1000};
// How often a start minimised to the tray looks for a tray that has not appeared yet.
constexpr std::chrono::milliseconds trayPollInterval{100};

}  // namespace

std::shared_ptr<FolderPicker> AppShell::rememberingPicker() const {
  if (!m_services.folderPicker) {
    return nullptr;
  }
  return std::make_shared<RememberingFolderPicker>(m_services.folderPicker, *m_settings,
                                                   *m_cardWatcher);
}

AppShell::AppShell(const StartupOptions& options, TransferEngine& engine, PresetStore& presets,
                   ShellServices services, QWidget* window)
    : QWidget(window),
      m_options(options),
      m_engine(engine),
      m_presets(presets),
      m_services(std::move(services)),
      m_window(window),
      m_settings(new AppSettings(m_services.settingsFolder, Clock::system(), this)),
      m_signInSetting(new SignInSetting(m_services.signInRegistration, {}, this)),
      m_cardWatcher(new SdCardWatcher(m_services.makeMediaRootLister(),
                                      SdCardWatcher::defaultPollInterval, this)),
      m_home(new HomeScreen({engine, presets, rememberingPicker(), m_services.confirmation}, this)),
      m_toast(new Toast(this)),
      m_cardImport(new CardImportFlow({*m_settings, presets, engine, this, m_services.ejector})),
      m_updatePrompt(new UpdatePrompt(m_services.updateService, this)) {
  setObjectName(QStringLiteral("appShell"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_home);

  connect(m_settings, &AppSettings::changed, this, &AppShell::refresh);
  connect(m_signInSetting, &SignInSetting::changed, this, &AppShell::refresh);
  connect(&m_presets, &PresetStore::changed, this, &AppShell::refresh);
  connectPanels();
  connectCardRelease();
  // A word from the tray when an import ends while the user is elsewhere; a card whose import
  // asked for it is ejected first.
  JobEndNotifier::Inputs ending{
      engine, [this] { return trayAvailable() ? m_tray.get() : nullptr; },
      [this] { return m_window->isVisible() && m_window->isActiveWindow(); }};
  if (m_services.ejector) {
    ending.mountedCards = [watcher = m_cardWatcher] { return watcher->removableRoots(); };
    ending.eject = [flow = m_cardImport](const QString& root, const QString& name) {
      return flow->ejectCard(root, name);
    };
  }
  auto* notifier = new JobEndNotifier(ending, this);
  connect(notifier, &JobEndNotifier::messageRequested, this, &AppShell::showToast);

  // The shell listens to the window's close requests; the tray's signals are connected when the
  // tray is set up.
  m_window->installEventFilter(this);
  m_home->installEventFilter(this);
  refresh();
  scheduleStartupContinuation();
}

AppShell::~AppShell() {
  // Releases only: the ordered end is shutdown(), awaited before the window goes.
  m_window->removeEventFilter(this);
}

void AppShell::connectPanels() {
  // Once: the panels live as long as the shell, and each intent has one handler.
  connect(m_home, &HomeScreen::advancedToggleRequested, this, &AppShell::toggleAdvanced);
  // The settings panel is built when the sheet first opens.
  connect(m_home, &HomeScreen::advancedPanelBuilt, this, &AppShell::connectAdvancedPanel);
  connect(m_home, &HomeScreen::openFolderRequested, this, [this](const QString& folder) {
    openFolder(folder);  // not awaited: a folder it cannot open is told in a toast
  });
  connect(m_home, &HomeScreen::jobCodeUsed, this, [this](const QString& code) {
    changeSettings([code](AppSettings::Values& values) { values.recordJobCode(code); });
  });
  connect(m_cardImport, &CardImportFlow::windowWanted, this, &AppShell::showWindow);
  connect(m_cardImport, &CardImportFlow::messageRequested, this, &AppShell::showToast);
  connect(m_updatePrompt, &UpdatePrompt::installerStarted, this, [this] {
    endProcessForInstaller();  // not awaited: it ends the process
  });
}

void AppShell::connectAdvancedPanel(AdvancedPanel* panel) {
  connect(panel, &AdvancedPanel::launchOnStartupToggled, this, &AppShell::setLaunchOnStartup);
  connect(panel, &AdvancedPanel::startMinimizedToTrayToggled, this,
          &AppShell::setStartMinimizedToTray);
  connect(panel, &AdvancedPanel::verifyCopiesToggled, this, &AppShell::setVerifyCopies);
  connect(panel, &AdvancedPanel::rememberSdPresetToggled, this, &AppShell::setRememberSdPreset);
  connect(panel, &AdvancedPanel::sdAutoStartNextTimeToggled, this,
          &AppShell::setSdAutoStartNextTime);
  connect(panel, &AdvancedPanel::sdImportFullCardToggled, this, &AppShell::setSdImportFullCard);
  connect(panel, &AdvancedPanel::forgetSdAutomationRequested, this, &AppShell::forgetSdAutomation);
  connect(panel, &AdvancedPanel::showWelcomeTutorialRequested, this, [this] {
    showOnboardingDialog();  // not awaited: the user, who closes the tutorial
  });
  connect(panel, &AdvancedPanel::checkArchiveRequested, this, [this] {
    checkArchive();  // not awaited: the user, who closes the check's dialog
  });
}

bool AppShell::launchOnStartup() const {
  return m_signInSetting->launchOnStartup();
}

const AppSettings::Values& AppShell::settings() const {
  return m_settings->values();
}

HomeScreen::Inputs AppShell::homeInputs() const {
  const AppSettings::Values& values = m_settings->values();
  HomeScreen::Inputs inputs;
  inputs.showAdvanced = m_showAdvanced;
  inputs.defaultDuplicateAction = defaultDuplicateAction;
  inputs.defaultSortMode = defaultSortMode;
  inputs.recentJobCodes = values.recentJobCodes;

  AdvancedPanelInputs& settings = inputs.settings;
  settings.verifyCopies = m_verifyCopies;
  settings.rememberSdPreset = values.rememberSdPreset;
  settings.sdAutoStartNextTime = values.sdAutoStartNextTime;
  settings.sdImportFullCard = values.sdImportFullCard;
  if (values.sdPreferredPresetId) {
    if (const auto preset = m_presets.presetWithId(*values.sdPreferredPresetId)) {
      settings.rememberedPresetName = preset->name();
    }
  }
  settings.launchOnStartup = launchOnStartup();
  settings.startMinimizedToTray = values.startMinimizedToTray;
  return inputs;
}

void AppShell::refresh() {
  m_home->setInputs(homeInputs());
}

// ---- Start-up continuation ----

void AppShell::scheduleStartupContinuation() {
  // Runs once, right after the first frame; a window kept hidden draws none, so then it runs on
  // the first turn of the event loop. A shown window that is not drawn soon (mapped on another
  // workspace, say) does not hold it up for longer than a second.
  QTimer::singleShot(0, this, [this] {
    if (m_window->isVisible() && !m_firstFrameDrawn) {
      m_waitingForFirstFrame = true;
      QTimer::singleShot(firstFrameWait, this, [this] {
        if (m_waitingForFirstFrame) {
          m_waitingForFirstFrame = false;
          runStartupContinuation();  // not awaited: startupReadsFinished, and the shutdown
        }
      });
    } else {
      runStartupContinuation();  // not awaited: startupReadsFinished, and the shutdown
    }
  });
}

QCoro::Task<void> AppShell::keepHiddenOnlyWithATray() {
  try {
    // Hidden only where a tray icon can bring the window back. A desktop panel started at sign-in
    // may bring its tray a moment after the app: it is given a while to appear.
    const QPointer<AppShell> self(this);
    const QDeadlineTimer deadline(m_services.trayWait);
    while (!trayAvailable() && !deadline.hasExpired()) {
      co_await QCoro::sleepFor(trayPollInterval);
      if (!self || m_shuttingDown) {
        co_return;
      }
    }
    if (!trayAvailable()) {
      showWindow();
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while waiting for the tray:" << error.what();
  } catch (...) {
    qCritical() << "Unhandled error while waiting for the tray";
  }
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_home && event->type() == QEvent::Paint && !m_firstFrameDrawn) {
    m_firstFrameDrawn = true;
    if (m_waitingForFirstFrame) {
      m_waitingForFirstFrame = false;
      QTimer::singleShot(0, this, [this] {
        runStartupContinuation();  // not awaited: startupReadsFinished, and the shutdown
      });
    }
  }
  if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    menuFollowsWindow();
  }
  if (watched == m_window && event->type() == QEvent::Close) {
    if (!onWindowClose()) {
      event->ignore();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> AppShell::runStartupContinuation() {
  if (m_startupStarted || m_shuttingDown) {  // a quit before the start-up leaves it out
    co_return;
  }
  m_startupStarted = true;
  const QPointer<AppShell> self(this);
  // A quit meanwhile waits for the reads (see shutdown); what follows them is left out.
  m_startupReading = true;
  auto readsFinished = [this] {
    m_startupReading = false;
    Q_EMIT startupReadsFinished();
  };
  try {
    co_await loadSettings();
    if (!self) {
      co_return;
    }
    if (!m_shuttingDown) {
      co_await loadStartupSettings();
      if (!self) {
        co_return;
      }
    }
    readsFinished();
    if (m_shuttingDown) {
      co_return;
    }
    initTray();
    if (m_options.startMinimized) {
      keepHiddenOnlyWithATray();  // not awaited: nobody; the start-up goes on meanwhile
    }
    maybeShowUpdatePrompt();
    if (!m_settings->values().hasSeenOnboarding && !m_options.launchedAtStartup) {
      co_await showOnboardingDialog();
      if (!self || m_shuttingDown) {
        co_return;
      }
    }
    startCardWatcher();
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while starting up:" << error.what();
  }
  if (self && m_startupReading) {
    readsFinished();
  }
  if (self) {
    m_startupDone = true;
    Q_EMIT startupContinuationFinished();
  }
}

QCoro::Task<void> AppShell::loadSettings() {
  const QPointer<AppSettings> settings(m_settings);
  co_await m_settings->load();  // never throws; a failure leaves the values as they were
  if (!settings) {
    co_return;
  }
  m_settingsLoaded = true;
  if (!m_changesBeforeLoad.isEmpty()) {
    // Switches flipped while the file was being read keep their new place.
    AppSettings::Values values = m_settings->values();
    for (const SettingsChange& change : std::as_const(m_changesBeforeLoad)) {
      change(values);
    }
    m_changesBeforeLoad.clear();
    m_settings->setValues(values);
    saveSettings();
  }
}

QCoro::Task<void> AppShell::loadStartupSettings() {
  const QPointer<AppShell> self(this);
  m_registrationBusy = true;
  co_await m_signInSetting->loadStartupSettings();  // never throws
  if (self) {
    m_registrationBusy = false;
  }
}

void AppShell::startCardWatcher() {
  m_cardWatcher->start([this](const DetectedCard& card) {
    m_cardImport->onCardDetected(card);  // not awaited: the card flow's dialog or job
  });
}

OnboardingDialog* AppShell::onboardingDialog() const {
  return m_onboarding;
}

QCoro::Task<void> AppShell::showOnboardingDialog() {
  try {
    if (m_onboarding) {
      // Already open (it is modal, so only a second caller in code gets here): wait for that one.
      m_onboarding->raise();
      co_await m_onboarding->whenFinished();
      co_return;
    }
    const QPointer<OnboardingDialog> dialog = new OnboardingDialog(m_window);
    m_onboarding = dialog;
    connect(dialog, &OnboardingDialog::finishRequested, this, [this] {
      finishOnboarding();  // not awaited: the dialog, which it closes
    });
    dialog->open();
    co_await dialog->whenFinished();
    if (dialog) {
      dialog->deleteLater();
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while showing the tutorial:" << error.what();
  } catch (...) {
    qCritical() << "Unhandled error while showing the tutorial";
  }
}

QCoro::Task<void> AppShell::checkArchive() {
  try {
    const std::shared_ptr<FolderPicker> picker = rememberingPicker();
    if (!picker) {
      co_return;
    }
    const QPointer<AppShell> self(this);
    const FolderPickerRequest request{QStringLiteral("archive"), QString(), QStringList()};
    const std::optional<QString> folder = co_await picker->chooseFolder(m_window, request);
    if (!self || !folder) {
      co_return;
    }
    const QPointer<ArchiveCheckDialog> dialog =
        new ArchiveCheckDialog(*folder, m_engine.history(), m_window);
    dialog->open();
    co_await dialog->run();
    if (dialog) {
      co_await dialog->whenFinished();
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while checking an archive:" << error.what();
  } catch (...) {
    qCritical() << "Unhandled error while checking an archive";
  }
}

QCoro::Task<void> AppShell::finishOnboarding() {
  const QPointer<AppShell> self(this);
  try {
    AppSettings::Values values = m_settings->values();
    values.hasSeenOnboarding = true;
    m_settings->setValues(values);  // refreshes through `changed`
    if (m_settingsLoaded) {
      co_await writeSettings();  // a failed save is ignored; the flag holds for this run
    }
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not record the finished tutorial:" << error.what();
  }
  if (self && m_onboarding) {
    m_onboarding->finish();
  }
}

QCoro::Task<void> AppShell::openFolder(const QString& folderArg) {
  try {
    const QString folder = folderArg;
    const QPointer<AppShell> self(this);
    const bool exists = co_await async_fs::dirExists(folder);
    if (!self) {
      co_return;
    }
    if (!exists) {
      showToast(tr("%1 no longer exists.").arg(folder));
    } else if (!m_services.openFolder || !m_services.openFolder(folder)) {
      showToast(tr("Could not open %1.").arg(folder));
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while opening a folder:" << error.what();
  } catch (...) {
    qCritical() << "Unhandled error while opening a folder";
  }
}

// ---- Settings ----

void AppShell::toggleAdvanced() {
  m_showAdvanced = !m_showAdvanced;
  refresh();
}

void AppShell::setVerifyCopies(bool on) {
  m_verifyCopies = on;
  m_cardImport->setVerifyCopies(on);
  refresh();
}

void AppShell::changeSettings(const SettingsChange& change) {
  AppSettings::Values values = m_settings->values();
  change(values);
  m_settings->setValues(values);  // refreshes through `changed`
  if (!m_settingsLoaded) {
    // The file's values are still to come: the change is made again on them, then saved.
    m_changesBeforeLoad.append(change);
    return;
  }
  saveSettings();
}

void AppShell::setRememberSdPreset(bool on) {
  changeSettings([on](AppSettings::Values& values) { values.setRememberSdPreset(on); });
}

void AppShell::setSdAutoStartNextTime(bool on) {
  changeSettings([on](AppSettings::Values& values) { values.setSdAutoStartNextTime(on); });
}

void AppShell::setSdImportFullCard(bool on) {
  changeSettings([on](AppSettings::Values& values) { values.sdImportFullCard = on; });
}

void AppShell::forgetSdAutomation() {
  changeSettings([](AppSettings::Values& values) { values.forgetSdAutomation(); });
}

void AppShell::setStartMinimizedToTray(bool on) {
  changeSettings([on](AppSettings::Values& values) { values.startMinimizedToTray = on; });
}

void AppShell::saveSettings() {
  if (!m_settingsLoaded) {
    // Saving now would replace the user's file with the initial values before it was read.
    qWarning() << "Settings not saved: the settings file has not been loaded yet";
    return;
  }
  writeSettings();  // not awaited: nobody; a failed save is logged and the next one writes again
}

QCoro::Task<void> AppShell::writeSettings() {
  try {
    co_await m_settings->save();  // a failure is ignored: the next save writes the values
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not save the settings:" << error.what();
  }
}

void AppShell::setLaunchOnStartup(bool on) {
  if (m_registrationBusy) {
    return;
  }
  m_registrationBusy = true;
  changeLaunchOnStartup(on);  // not awaited: launchOnStartupChangeFinished
}

QCoro::Task<void> AppShell::changeLaunchOnStartup(bool on) {
  const QPointer<AppShell> self(this);
  bool added = false;
  try {
    co_await m_signInSetting->setLaunchOnStartup(on);
    added = on;
  } catch (const std::exception& error) {
    // The switch stays off and nothing is shown.
    qWarning().noquote() << "Could not register the application to launch at sign-in:"
                         << error.what();
  }
  if (!self) {
    co_return;
  }
  m_registrationBusy = false;
  refresh();
  if (added) {
    showToast(tr("%1 will now launch at sign-in.").arg(m_options.appName));
  }
  Q_EMIT launchOnStartupChangeFinished();
}

}  // namespace corvanta
