#pragma once

#include <QWidget>

class QLabel;

namespace corvanta {

// A framed one-line status with a memory-card icon; the text is cut with an ellipsis when the
// line is too short for it.
class StatusLine final : public QWidget {
  Q_OBJECT

public:
  explicit StatusLine(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return m_text; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void elide();

  QString m_text;
  QLabel* m_label;
};

}  // namespace corvanta
