#pragma once

#include <QFrame>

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

  // The value shown; the switch moves only when it is given a new one.
  void setValue(bool on);

  QString title() const;
  QString line() const;
  ToggleSwitch* toggle() const { return m_switch; }

Q_SIGNALS:
  // The user flipped the switch: the value asked for.
  void flipped(bool on);

private:
  QString m_lineWhenOn;
  QString m_lineWhenOff;
  QLabel* m_title;
  QLabel* m_line;
  ToggleSwitch* m_switch;
};

}  // namespace corvanta
