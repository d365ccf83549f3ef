#pragma once

#include <QAccessible>

class QAbstractButton;

namespace corvanta::accessibility {

// Gives a checkable button the screen-reader interface of `role` whose press and toggle actions
// click it, as the mouse and the keyboard do. Qt's own interface toggles the shown state without
// a click, so a switch would show a value nobody asked for and a heading would look open while
// nothing opened. Call before the button is first shown.
void clickOnEveryAction(QAbstractButton* button, QAccessible::Role role);

}  // namespace corvanta::accessibility
