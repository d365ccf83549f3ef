#pragma once

#include <QLabel>

namespace corvanta {

// A label that cuts its text with an ellipsis at the end when it does not fit: on one line, or
// wrapped on at most `maxLines` lines. text() and the accessible name stay the whole text.
class ElidedLabel final : public QLabel {
  Q_OBJECT

public:
  explicit ElidedLabel(QWidget* parent = nullptr, int maxLines = 1);

  void setFullText(const QString& text);
  int maxLines() const { return m_maxLines; }
  // The lines as they are drawn at the present width.
  QStringList shownLines() const;

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QStringList linesAt(int width) const;

  int m_maxLines;
};

}  // namespace corvanta
