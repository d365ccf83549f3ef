#pragma once

class QScrollArea;
class QString;
class QWidget;

namespace corvanta {

// Sets `scroll` up as a frameless area that scrolls `content` vertically and shows the background
// behind it. The area takes no focus: Tab moves through the controls inside, and the area scrolls
// to the one that takes focus.
void setUpFramelessScroll(QScrollArea* scroll, QWidget* content, const QString& objectName);

}  // namespace corvanta
