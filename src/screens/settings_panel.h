#pragma once

#include <QWidget>

class QScrollArea;
class QToolButton;

namespace corvanta {

// The settings sheet's content: a header row with the title "Settings" and a close button, then
// the advanced panel in a vertically scrolling area that fills the rest of the height.
class SettingsPanel final : public QWidget {
  Q_OBJECT

public:
  explicit SettingsPanel(QWidget* advancedPanel, QWidget* parent = nullptr);

  QToolButton* closeButton() const { return m_close; }
  QScrollArea* scrollArea() const { return m_scroll; }

Q_SIGNALS:
  void closeRequested();

private:
  QToolButton* m_close;
  QScrollArea* m_scroll;
};

}  // namespace corvanta
