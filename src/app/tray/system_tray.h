#pragma once

#include "app/tray/tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace corvanta {

// The tray over QSystemTrayIcon. The menu is also its context menu, because some desktops
// (StatusNotifierItem hosts) show a tray menu only that way and deliver no right press.
class SystemTray final : public Tray {
  Q_OBJECT

public:
  explicit SystemTray(QObject* parent = nullptr);
  ~SystemTray() override;

  bool isAvailable() const override;
  void setIcon(const QString& iconFile) override;
  void setToolTip(const QString& toolTip) override;
  void setMenu(const QList<MenuItem>& items) override;
  void setItemEnabled(const QString& key, bool enabled) override;
  void show() override;
  void popUpMenu() override;
  void showMessage(const QString& title, const QString& text) override;

  // The menu (also the icon's context menu), for tests.
  QMenu* menu() { return &m_menu; }

private:
  void onActivated(QSystemTrayIcon::ActivationReason reason);

  QMenu m_menu;
  QSystemTrayIcon m_icon;
};

}  // namespace corvanta
