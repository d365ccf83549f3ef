// The shell's window operations, its reaction to close requests, the tray, and its ordered end.
#include "app/app_shell.h"

#include "app/card_import_flow.h"
#include "platform/fs/io_pool.h"
#include "services/cards/sd_card_watcher.h"
#include "services/history/import_history.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "ui/dialogs/confirmation.h"
#include "ui/widgets/toast.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace corvanta {

namespace {

const QString showKey = QStringLiteral("show");
const QString hideKey = QStringLiteral("hide");
const QString quitKey = QStringLiteral("quit");
// The key of a card's "Eject" entry: the prefix, then the card's root.
const QString ejectKeyPrefix = QStringLiteral("eject:");

// The longest the settings' and presets' saves may hold up the end of the process.
constexpr std::chrono::milliseconds storesSaveWait{3000};

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline) {
  return std::chrono::milliseconds(deadline.remainingTime());
}

}  // namespace

bool AppShell::trayAvailable() const {
  return m_tray && m_tray->isAvailable();
}

void AppShell::initTray() {
  m_tray = m_services.makeTray();
  connect(m_tray.get(), &Tray::leftPressed, this, &AppShell::showWindow);
  connect(m_tray.get(), &Tray::rightPressed, m_tray.get(), &Tray::popUpMenu);
  connect(m_tray.get(), &Tray::menuItemClicked, this, &AppShell::onTrayMenuItemClick);
  connect(m_tray.get(), &Tray::messageClicked, this, &AppShell::showWindow);
  m_tray->setIcon(m_services.trayIconFile);
  m_tray->setToolTip(tr("Corvanta"));
  setTrayMenu();
  m_tray->show();
  if (!m_tray->isAvailable()) {
    qInfo() << "No system tray: closing the window quits the application";
  }
}

void AppShell::setTrayMenu() {
  QList<Tray::MenuItem> items{
      {showKey, tr("Show Corvanta")},
      {hideKey, tr("Hide to Tray")},
  };
  // "Eject EOS_DIGITAL" for each card mounted now.
  if (!m_trayCards.isEmpty()) {
    items.append(Tray::MenuItem{});
    for (const QString& root : std::as_const(m_trayCards)) {
      items.append(Tray::MenuItem{ejectKeyPrefix + root, tr("Eject %1").arg(cardName(root))});
    }
  }
  items.append(Tray::MenuItem{});
  items.append(Tray::MenuItem{quitKey, tr("Quit")});
  m_tray->setMenu(items);
  menuFollowsWindow();
}

void AppShell::menuFollowsWindow() {
  // "Show Corvanta" always applies: it also restores and focuses a window on screen. "Hide to
  // Tray" only while there is a window to hide.
  if (m_tray) {
    m_tray->setItemEnabled(hideKey, m_window->isVisible());
  }
}

void AppShell::onTrayMenuItemClick(const QString& key) {
  if (key == showKey) {
    showWindow();
  } else if (key == hideKey) {
    hideWindow();
  } else if (key == quitKey) {
    quitApp();
  } else if (key.startsWith(ejectKeyPrefix)) {
    ejectFromTray(key.mid(ejectKeyPrefix.size()));  // not awaited: it says how it ended itself
  }
}

void AppShell::showWindow() {
  if (m_window->isMinimized()) {
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
  }
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

void AppShell::hideWindow() {
  m_window->hide();
}

void AppShell::quitApp() {
  if (m_isQuitting) {
    return;
  }
  m_isQuitting = true;
  // Asked from the tray's menu, this runs inside the menu's own signal: the tray (and the menu
  // with it) may only go once that has returned, so the shutdown starts on a later turn.
  QTimer::singleShot(0, this, &AppShell::quitRequested);
}

QCoro::Task<void> AppShell::shutdown() {
  const QPointer<AppShell> self(this);
  if (m_shuttingDown) {
    if (!m_shutDown) {
      co_await qCoro(this, &AppShell::shutdownFinished);
    }
    co_return;
  }
  m_shuttingDown = true;
  m_isQuitting = true;
  m_cardImport->close();  // a card reported from now on is dropped
  // A settings file the start-up is reading is read to its end first: the saves below must not
  // cross it, and nothing is left waiting on the I/O pool when the program ends.
  if (m_startupReading) {
    co_await qCoro(this, &AppShell::startupReadsFinished, storesSaveWait);
    if (!self) {
      co_return;
    }
  }
  // The engine writes its jobs as they stand (a job cancelled a moment ago included) and stops
  // its runner; a running transfer resumes at the next start, as after any interruption.
  co_await m_engine.close();
  if (!self) {
    co_return;
  }
  // The history's thread ends once the engine's last batches are written: no thread of it
  // outlives the program's main.
  if (const std::shared_ptr<const ImportHistory> history = m_engine.history()) {
    auto stop = [history] { history->stop(); };
    co_await onIoPool(stop);
    if (!self) {
      co_return;
    }
  }
  co_await awaitStoresSaved();
  if (!self) {
    co_return;
  }
  m_cardWatcher->stop();
  m_tray.reset();
  m_shutDown = true;
  Q_EMIT shutdownFinished();
}

QCoro::Task<void> AppShell::awaitStoresSaved() {
  // A change of the last moments is written before the process ends, unless the disk does not
  // answer within the bound.
  const QPointer<AppSettings> settings(m_settings);
  const QPointer<PresetStore> presets(&m_presets);
  const QDeadlineTimer deadline(storesSaveWait);
  if (settings && settings->isSaving()) {
    co_await qCoro(settings.get(), &AppSettings::savesFinished, remaining(deadline));
  }
  if (!presets) {
    co_return;
  }
  // The presets' first load ends with a write of the file (a quit within moments of the start).
  const auto loadEnded = std::make_shared<bool>(false);
  QCoro::connect(presets->whenLoaded(), presets.get(), [loadEnded] { *loadEnded = true; });
  if (!*loadEnded) {
    co_await qCoro(presets.get(), &PresetStore::loadFinished, remaining(deadline));
  }
  if (presets && presets->isSaving()) {
    co_await qCoro(presets.get(), &PresetStore::savesFinished, remaining(deadline));
  }
}

bool AppShell::onWindowClose() {
  if (m_isQuitting) {
    return true;  // a close during a quit lets the quit complete
  }
  if (!trayAvailable()) {
    // Without a tray icon a hidden window could never come back: closing it quits, after asking
    // when transfers would stop with it.
    const auto jobs = m_engine.jobs();
    const auto active = std::count_if(jobs.begin(), jobs.end(),
                                      [](const auto& job) { return isActive(job->status); });
    if (active > 0) {
      askToQuit(int(active));  // not awaited: the user, whose answer quits or not
      return false;
    }
    quitApp();
    return true;
  }
  hideWindow();
  return false;
}

QCoro::Task<void> AppShell::askToQuit(int activeTransfers) {
  try {
    if (m_askingToQuit) {
      co_return;  // a second close while the question is up
    }
    m_askingToQuit = true;
    const QPointer<AppShell> self(this);
    Confirmation::Request request;
    request.title = tr("Quit Corvanta?");
    request.text = activeTransfers == 1
                       ? tr("1 transfer is running. It continues when Corvanta starts again.")
                       : tr("%1 transfers are running. They continue when Corvanta starts again.")
                             .arg(activeTransfers);
    request.confirmLabel = tr("Quit");
    request.cancelLabel = tr("Cancel");
    const bool quit = co_await m_services.confirmation->confirm(m_window, request);
    if (!self) {
      co_return;
    }
    m_askingToQuit = false;
    if (quit) {
      quitApp();
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while asking to quit:" << error.what();
  } catch (...) {
    qCritical() << "Unhandled error while asking to quit";
  }
}

void AppShell::showToast(const QString& text) {
  m_toast->showMessage(text);
}

}  // namespace corvanta
