// The shell's window operations, its reaction to close requests, and the tray.
#include "app/app_shell.h"

#include "ui/widgets/toast.h"

#include <QDebug>

namespace corvanta {

namespace {

const QString showKey = QStringLiteral("show");
const QString hideKey = QStringLiteral("hide");
const QString quitKey = QStringLiteral("quit");

}  // namespace

bool AppShell::trayAvailable() const {
  return m_tray && m_tray->isAvailable();
}

void AppShell::initTray() {
  m_tray = m_services.makeTray();
  connect(m_tray.get(), &Tray::leftPressed, this, &AppShell::showWindow);
  connect(m_tray.get(), &Tray::rightPressed, m_tray.get(), &Tray::popUpMenu);
  connect(m_tray.get(), &Tray::menuItemClicked, this, &AppShell::onTrayMenuItemClick);
  m_tray->setIcon(m_services.trayIconFile);
  m_tray->setToolTip(tr("Corvanta"));
  m_tray->setMenu({
      {showKey, tr("Show Corvanta")},
      {hideKey, tr("Hide to Tray")},
      {},
      {quitKey, tr("Quit")},
  });
  m_tray->show();
  if (!m_tray->isAvailable()) {
    qInfo() << "No system tray: closing the window quits the application";
  }
}

void AppShell::onTrayMenuItemClick(const QString& key) {
  if (key == showKey) {
    showWindow();
  } else if (key == hideKey) {
    hideWindow();
  } else if (key == quitKey) {
    quitApp();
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
  // The tray icon goes first, then the window; destroying the window ends the program. Nothing
  // is saved here: the engine keeps its state file current by itself.
  m_tray.reset();
  m_window->setAttribute(Qt::WA_DeleteOnClose);
  m_window->close();
}

bool AppShell::onWindowClose() {
  if (m_isQuitting) {
    return true;  // a close during a quit lets the quit complete
  }
  if (!trayAvailable()) {
    // Without a tray icon a hidden window could never come back: closing it quits.
    quitApp();
    return true;
  }
  hideWindow();
  return false;
}

void AppShell::showToast(const QString& text) {
  m_toast->showMessage(text);
}

}  // namespace corvanta
