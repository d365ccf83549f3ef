#pragma once

#include <QFrame>

#include <functional>

class QLabel;

namespace corvanta {

class ToggleSwitch;

// A switch row of the advanced panel, in a rounded card: the title, below it the line that says
// what the present choice does, and the switch at the right, vertically centred. Only the switch
// reacts to the pointer.
class ToggleTile final : public QFrame {
  Q_OBJECT

public:
  ToggleTile(const QString& title, const QString& lineWhenOn, const QString& lineWhenOff,
             QWidget* parent = nullptr);

  // The value shown and what a flip calls with the new value.
  void setValue(bool on, std::function<void(bool)> onFlipped);

  QString title() const;
  QString line() const;
  ToggleSwitch* toggle() const { return m_switch; }

private:
  QString m_lineWhenOn;
  QString m_lineWhenOff;
  std::function<void(bool)> m_onFlipped;
  QLabel* m_title;
  QLabel* m_line;
  ToggleSwitch* m_switch;
};

}  // namespace corvanta
