#include "ui/widgets/frameless_scroll.h"

#include <QScrollArea>
#include <QString>

namespace corvanta {

void setUpFramelessScroll(QScrollArea* scroll, QWidget* content, const QString& objectName) {
  scroll->setObjectName(objectName);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  // setWidget turns the content's own background filling on.
  content->setAutoFillBackground(false);
}

}  // namespace corvanta
