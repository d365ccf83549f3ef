#pragma once

#include <QLabel>

namespace corvanta {

// A rounded pill with one short text. A screen reader reads the text. `small` is the size of the
// "Basic" mark after a preset's name.
class Badge final : public QLabel {
  Q_OBJECT

public:
  explicit Badge(const QString& text, bool small = false, QWidget* parent = nullptr);

  // Paints a pill with this text at `topLeft`; gives its width. For item views, which draw
  // instead of holding widgets.
  static int paintSmall(QPainter& painter, const QPoint& topLeft, const QString& text,
                        const QFont& font);
  static QSize smallSize(const QString& text, const QFont& font);

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvanta
