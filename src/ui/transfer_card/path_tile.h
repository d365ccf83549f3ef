#pragma once

#include <QAbstractButton>

namespace corvanta {

// A framed tappable box: a leading icon, a label, the value below it on one line (cut with an
// ellipsis) and a chevron at the end. A screen reader reads the label as its name and the value as
// its description.
class PathTile final : public QAbstractButton {
  Q_OBJECT

public:
  PathTile(const QIcon& icon, const QString& label, QWidget* parent = nullptr);

  void setValue(const QString& value, bool placeholder);
  QString value() const { return m_value; }
  // Whether the value is a hint shown in place of a folder.
  bool isPlaceholder() const { return m_placeholder; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString m_value;
  bool m_placeholder = true;
};

}  // namespace corvanta
