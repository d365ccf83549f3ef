#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace corvanta {

// The system tray icon as the shell uses it: an icon from a file, a tooltip, a menu of keyed items
// and separators, and the presses and menu clicks delivered as signals. Destroying it removes the
// icon. Tests put a fake in its place.
class Tray : public QObject {
  Q_OBJECT

public:
  // A menu entry; an empty key makes a separator.
  struct MenuItem {
    QString key;
    QString label;
    bool enabled = true;
    bool isSeparator() const { return key.isEmpty(); }
  };

  using QObject::QObject;

  // Whether the desktop shows tray icons at all (asked again whenever it matters: a tray can
  // appear or go away while the program runs).
  virtual bool isAvailable() const = 0;

  virtual void setIcon(const QString& iconFile) = 0;
  virtual void setToolTip(const QString& toolTip) = 0;
  virtual void setMenu(const QList<MenuItem>& items) = 0;
  // Whether the entry of that key can be chosen; safe while the menu is open or its entry is being
  // handled.
  virtual void setItemEnabled(const QString& key, bool enabled) = 0;
  // Shows the icon, once icon, tooltip and menu are set.
  virtual void show() = 0;
  // Pops up the menu at the pointer.
  virtual void popUpMenu() = 0;
  // A desktop notification from the tray icon; a click on it emits `messageClicked`.
  virtual void showMessage(const QString& title, const QString& text) = 0;

  // The tray of the desktop the program runs on.
  static std::unique_ptr<Tray> createSystemTray();

Q_SIGNALS:
  void leftPressed();
  void rightPressed();
  void menuItemClicked(const QString& key);
  void messageClicked();
};

}  // namespace corvanta
