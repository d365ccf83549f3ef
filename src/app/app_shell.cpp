#include "app/app_shell.h"

#include "services/cards/sd_card_watcher.h"
#include "services/presets/preset_store.h"
#include "services/settings/startup_registration.h"
#include "services/transfer/transfer_engine.h"
#include "ui/onboarding/onboarding_dialog.h"
#include "ui/widgets/toast.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <QVBoxLayout>

#include <chrono>
#include <coroutine>
#include <memory>

namespace corvanta {

namespace {
constexpr std::chrono::milliseconds settingsSaveWait{3000};

// Awaits the end of a dialog: its `finished`, or its destruction. The waiting coroutine resumes
// right there, not through a queued call, which the dialog's deletion would drop (and the waiting
// coroutine with it). It holds only a pointer, so copies made by the co_await machinery are free.
struct DialogEnd {
  QDialog* dialog;

  bool await_ready() const noexcept { return dialog == nullptr; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    const auto resumed = std::make_shared<bool>(false);
    const auto end = [resumed, waiting] {
      if (!*resumed) {
        *resumed = true;
        waiting.resume();
      }
    };
    QObject::connect(dialog, &QDialog::finished, end);
    QObject::connect(dialog, &QObject::destroyed, end);
  }
  void await_resume() const noexcept {}
};

}  // namespace

AppShell::AppShell(const StartupOptions& options, TransferEngine& engine, PresetStore& presets,
                   ShellServices services, QWidget* window)
    : QWidget(window),
      m_options(options),
      m_engine(engine),
      m_presets(presets),
      m_services(std::move(services)),
      m_window(window),
      m_settings(new AppSettings(m_services.settingsFolder, Clock::system(), this)),
      m_registration(new StartupRegistration(m_services.signInRegistration, {}, this)),
      m_cardWatcher(new SdCardWatcher(m_services.makeMediaRootLister(),
                                      SdCardWatcher::defaultPollInterval, this)),
      m_home(new HomeScreen({engine, presets, m_services.folderPicker, m_services.confirmation},
                            this)),
      m_toast(new Toast(this)) {
  setObjectName(QStringLiteral("appShell"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_home);

  connect(m_settings, &AppSettings::changed, this, &AppShell::refresh);
  connect(m_registration, &StartupRegistration::changed, this, &AppShell::refresh);
  connect(&m_presets, &PresetStore::changed, this, &AppShell::refresh);

  // The shell listens to the window's close requests; the tray's signals are connected when the
  // tray is set up.
  m_window->installEventFilter(this);
  m_home->installEventFilter(this);
  refresh();
  scheduleStartupContinuation();
}

AppShell::~AppShell() {
  // An open tutorial ends with the shell; what waited for it sees the shell going and stops.
  m_tearingDown = true;
  if (m_onboarding) {
    m_onboarding->finish();
    delete m_onboarding;
  }
  m_window->removeEventFilter(this);
  m_tray.reset();
  m_cardWatcher->stop();
  waitForSettingsSaves();
}

void AppShell::waitForSettingsSaves() {
  // A save cut off here would leave the change of the last moments unwritten (and its work
  // suspended for ever): let the running saves end, within a bound.
  if (!m_settings->isSaving() || QCoreApplication::instance() == nullptr) {
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(settingsSaveWait, &loop, &QEventLoop::quit);
  connect(m_settings, &AppSettings::savesFinished, &loop, &QEventLoop::quit);
  loop.exec();
}

bool AppShell::launchOnStartup() const {
  return m_registration->launchOnStartup();
}

const AppSettings::Values& AppShell::settings() const {
  return m_settings->values();
}

HomeScreen::Inputs AppShell::homeInputs() {
  const AppSettings::Values& values = m_settings->values();
  HomeScreen::Inputs inputs;
  inputs.showAdvanced = m_showAdvanced;
  inputs.toggleAdvanced = [this] { toggleAdvanced(); };
  inputs.defaultDuplicateAction = defaultDuplicateAction;
  inputs.defaultSortMode = defaultSortMode;

  AppShell* self = this;
  AdvancedPanelInputs& settings = inputs.settings;
  settings.verifyCopies = m_verifyCopies;
  settings.onVerifyCopiesChanged = [self](bool on) { self->setVerifyCopies(on); };
  settings.rememberSdPreset = values.rememberSdPreset;
  settings.onRememberSdPresetChanged = [self](bool on) { self->setRememberSdPreset(on); };
  settings.sdAutoStartNextTime = values.sdAutoStartNextTime;
  settings.onSdAutoStartNextTimeChanged = [self](bool on) { self->setSdAutoStartNextTime(on); };
  settings.sdImportFullCard = values.sdImportFullCard;
  settings.onSdImportFullCardChanged = [self](bool on) { self->setSdImportFullCard(on); };
  settings.onForgetSdAutomation = [self] { self->forgetSdAutomation(); };
  if (values.sdPreferredPresetId) {
    for (const TransferPreset& preset : m_presets.presets()) {
      if (preset.id() == *values.sdPreferredPresetId) {
        settings.rememberedPresetName = preset.name();
        break;
      }
    }
  }
  settings.launchOnStartup = launchOnStartup();
  settings.onLaunchOnStartupChanged = [self](bool on) { self->setLaunchOnStartup(on); };
  settings.startMinimizedToTray = values.startMinimizedToTray;
  settings.onStartMinimizedToTrayChanged = [self](bool on) { self->setStartMinimizedToTray(on); };
  settings.onShowWelcomeTutorial = [self] { self->showOnboardingDialog(); };
  return inputs;
}

void AppShell::refresh() {
  m_engine.setDefaultVerifyCopies(m_verifyCopies);
  m_home->setInputs(homeInputs());
}

// ---- Start-up continuation ----

void AppShell::scheduleStartupContinuation() {
  // Runs once, right after the first frame; a window kept hidden draws none, so then it runs on
  // the first turn of the event loop.
  QTimer::singleShot(0, this, [this] {
    if (m_window->isVisible() && !m_firstFrameDrawn) {
      m_waitingForFirstFrame = true;
    } else {
      runStartupContinuation();
    }
  });
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_home && event->type() == QEvent::Paint && !m_firstFrameDrawn) {
    m_firstFrameDrawn = true;
    if (m_waitingForFirstFrame) {
      m_waitingForFirstFrame = false;
      QTimer::singleShot(0, this, [this] { runStartupContinuation(); });
    }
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
  if (m_startupStarted) {
    co_return;
  }
  m_startupStarted = true;
  const QPointer<AppShell> self(this);
  try {
    co_await loadSettings();
    if (!self) {
      co_return;
    }
    co_await loadStartupSettings();
    if (!self) {
      co_return;
    }
    initTray();
    if (m_options.startMinimized) {
      // Hidden only where a tray icon can bring the window back.
      if (trayAvailable()) {
        hideWindow();
      } else {
        showWindow();
      }
    }
    if (!m_options.launchedAtStartup) {
      maybeShowUpdatePrompt();
    }
    if (!m_settings->values().hasSeenOnboarding && !m_options.launchedAtStartup) {
      co_await showOnboardingDialog();
      if (!self || m_tearingDown) {
        co_return;
      }
    }
    startCardWatcher();
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while starting up:" << error.what();
  }
  if (self) {
    m_startupDone = true;
    Q_EMIT startupContinuationFinished();
  }
}

QCoro::Task<void> AppShell::loadSettings() {
  const QPointer<AppSettings> settings(m_settings);
  co_await m_settings->load();  // never throws; a failure leaves the values as they were
  if (settings) {
    m_settingsLoaded = true;
  }
}

QCoro::Task<void> AppShell::loadStartupSettings() {
  const QPointer<AppShell> self(this);
  m_registrationBusy = true;
  co_await m_registration->loadStartupSettings();  // never throws
  if (self) {
    m_registrationBusy = false;
  }
}

void AppShell::startCardWatcher() {
  m_cardWatcher->start([this](const DetectedCard& card) { onCardDetected(card); });
}

OnboardingDialog* AppShell::onboardingDialog() const {
  return m_onboarding;
}

QCoro::Task<void> AppShell::showOnboardingDialog() {
  if (m_onboarding) {
    // Already open (it is modal, so only a second caller in code gets here): wait for that one.
    m_onboarding->raise();
    const DialogEnd end{m_onboarding.get()};
    co_await end;
    co_return;
  }
  const QPointer<OnboardingDialog> dialog = new OnboardingDialog(m_window);
  m_onboarding = dialog;
  connect(dialog, &OnboardingDialog::finishRequested, this, [this] { finishOnboarding(); });
  dialog->open();
  const DialogEnd end{dialog.get()};
  co_await end;
  if (dialog) {
    dialog->deleteLater();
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
  if (self && !m_tearingDown && m_onboarding) {
    m_onboarding->finish();
  }
}

// ---- Settings ----

void AppShell::toggleAdvanced() {
  m_showAdvanced = !m_showAdvanced;
  refresh();
}

void AppShell::setVerifyCopies(bool on) {
  m_verifyCopies = on;
  refresh();
}

void AppShell::changeSettings(const std::function<void(AppSettings::Values&)>& change) {
  AppSettings::Values values = m_settings->values();
  change(values);
  m_settings->setValues(values);  // refreshes through `changed`
  saveSettings();
}

void AppShell::setRememberSdPreset(bool on) {
  changeSettings([on](AppSettings::Values& values) {
    values.rememberSdPreset = on;
    if (!on) {
      values.sdPreferredPresetId.reset();
      values.sdAutoStartNextTime = false;
    }
  });
}

void AppShell::setSdAutoStartNextTime(bool on) {
  changeSettings([on](AppSettings::Values& values) {
    values.sdAutoStartNextTime = on;
    if (on) {
      values.rememberSdPreset = true;
    }
  });
}

void AppShell::setSdImportFullCard(bool on) {
  changeSettings([on](AppSettings::Values& values) { values.sdImportFullCard = on; });
}

void AppShell::forgetSdAutomation() {
  changeSettings([](AppSettings::Values& values) {
    values.rememberSdPreset = false;
    values.sdAutoStartNextTime = false;
    values.sdImportFullCard = false;
    values.sdPreferredPresetId.reset();
  });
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
  writeSettings();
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
  changeLaunchOnStartup(on);
}

QCoro::Task<void> AppShell::changeLaunchOnStartup(bool on) {
  const QPointer<AppShell> self(this);
  bool added = false;
  try {
    co_await m_registration->setLaunchOnStartup(on);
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
