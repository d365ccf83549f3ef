#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;

namespace corvanta {

// The floating transient message: a rounded box over the bottom of its page that goes away by
// itself after a few seconds. A new message replaces the one shown. Screen readers hear it as an
// alert.
class Toast final : public QWidget {
  Q_OBJECT

public:
  static constexpr std::chrono::milliseconds defaultDuration{4000};
  static constexpr int bottomMargin = 28;
  static constexpr int maxWidth = 560;

  explicit Toast(QWidget* page);

  void showMessage(const QString& text);
  QString text() const;
  // How long a message stays; tests shorten it.
  void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void place();

  QLabel* m_label;
  QTimer m_hideTimer;
  std::chrono::milliseconds m_duration = defaultDuration;
};

}  // namespace corvanta
