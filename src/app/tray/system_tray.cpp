/*
 * Drives one QSystemTrayIcon and one QMenu, and passes their signals on as the tray's own. Item
 * keys tie the two directions together: setMenu stores each key in its action, setItemEnabled
 * finds the action by it, and a click sends it out through menuItemClicked.
 */
#include "app/tray/system_tray.h"

#include <QCursor>
#include <QIcon>

namespace corvanta {

namespace {
// How long a notification stays where the desktop leaves the choice to the program.
constexpr int messageMs = 8000;
}  // namespace

std::unique_ptr<Tray> Tray::createSystemTray() {
  return std::make_unique<SystemTray>();
}

SystemTray::SystemTray(QObject* parent) : Tray(parent) {
  connect(&m_icon, &QSystemTrayIcon::activated, this, &SystemTray::onActivated);
  connect(&m_icon, &QSystemTrayIcon::messageClicked, this, &Tray::messageClicked);
}

SystemTray::~SystemTray() {
  m_icon.hide();
}

bool SystemTray::isAvailable() const {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTray::setIcon(const QString& iconFile) {
  m_icon.setIcon(QIcon(iconFile));
}

void SystemTray::setToolTip(const QString& toolTip) {
  m_icon.setToolTip(toolTip);
}

void SystemTray::setMenu(const QList<MenuItem>& items) {
  m_menu.clear();
  for (const MenuItem& item : items) {
    if (item.isSeparator()) {
      m_menu.addSeparator();
      continue;
    }
    QAction* action = m_menu.addAction(item.label);
    action->setData(item.key);
    action->setEnabled(item.enabled);
    // The key is captured by value, since the caller's list may be gone by the time of the click.
    connect(action, &QAction::triggered, this,
            [this, key = item.key] { Q_EMIT menuItemClicked(key); });
  }
  m_icon.setContextMenu(&m_menu);
}

// Changes the action in place. Rebuilding through setMenu would delete the actions, even one whose
// click is still being handled. A key that matches no entry changes nothing.
void SystemTray::setItemEnabled(const QString& key, bool enabled) {
  for (QAction* action : m_menu.actions()) {
    if (!action->isSeparator() && action->data().toString() == key) {
      action->setEnabled(enabled);
    }
  }
}

void SystemTray::show() {
  m_icon.show();
}

void SystemTray::popUpMenu() {
  // Where the platform already opened the context menu for this press, leave it open.
  if (!m_menu.isVisible()) {
    m_menu.popup(QCursor::pos());
  }
}

void SystemTray::showMessage(const QString& title, const QString& text) {
  m_icon.showMessage(title, text, QSystemTrayIcon::Information, messageMs);
}

void SystemTray::onActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      Q_EMIT leftPressed();
      break;
    case QSystemTrayIcon::Context:
      Q_EMIT rightPressed();
      break;
    // Other activations, such as double and middle clicks, are dropped.
    default:
      break;
  }
}

}  // namespace corvanta
