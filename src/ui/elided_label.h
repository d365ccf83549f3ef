#pragma once

#include <QLabel>

namespace corvanta {

// A one-line label that cuts its text with an ellipsis at the end when it is too wide; text()
// and the accessible name stay the whole text.
class ElidedLabel final : public QLabel {
  Q_OBJECT

public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvanta
