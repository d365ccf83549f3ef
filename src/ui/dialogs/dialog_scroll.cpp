/*
 * Wraps a dialog's content in a scroll area that prefers the caller's height to one worked out
 * from the content.
 */
#include "ui/dialogs/dialog_scroll.h"

#include "ui/widgets/frameless_scroll.h"

#include <QScrollArea>
#include <QString>

namespace corvanta {

namespace {

class ScrollOfHeight final : public QScrollArea {
public:
  ScrollOfHeight(int height, QWidget* parent) : QScrollArea(parent), m_height(height) {}
  // Only a preference: a layout may still give less height, and the width stays QScrollArea's own.
  QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), m_height}; }

private:
  int m_height;
};

}  // namespace

QScrollArea* makeDialogScroll(QWidget* content, int height, const QString& objectName,
                              QWidget* parent) {
  auto* scroll = new ScrollOfHeight(height, parent);
  setUpFramelessScroll(scroll, content, objectName);
  return scroll;
}

}  // namespace corvanta
