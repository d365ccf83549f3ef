#pragma once

#include <QAbstractButton>

#include <optional>

class QMimeData;

namespace corvanta {

// A framed tappable box: a leading icon, a label, the value below it on one line (cut with an
// ellipsis) and a chevron at the end. A screen reader reads the label as its name and the value as
// its description. A file or folder of this computer dragged onto it is taken (`pathDropped`);
// anything else is refused, and the pointer says so.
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

  // The local path a drag carries: its first URL, when that is a local file or folder.
  static std::optional<QString> localPathOf(const QMimeData* data);

Q_SIGNALS:
  // A local file or folder was dropped on the tile (not yet checked to exist).
  void pathDropped(const QString& path);

protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  QString m_value;
  bool m_placeholder = true;
  bool m_dropTarget = false;  // a drag it would take is over it
};

}  // namespace corvanta
