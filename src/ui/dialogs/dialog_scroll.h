#pragma once

class QScrollArea;
class QString;
class QWidget;

namespace corvanta {

// A frameless, vertically scrolling area around a dialog's content that asks for a set height:
// the dialog's box takes it where the page has room and the area scrolls where it has less.
QScrollArea* makeDialogScroll(QWidget* content, int height, const QString& objectName,
                              QWidget* parent);

}  // namespace corvanta
