#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

namespace corvanta::test {

// Whether a user can operate the widget: buttons, inputs, lists, and any widget that takes focus
// from the Tab key (our own switches and tiles). Scroll bars are the scroll areas' own.
inline bool isOperable(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget)) {
    return false;
  }
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget) ||
         qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QTabBar*>(widget) ||
         qobject_cast<const QAbstractItemView*>(widget) ||
         (widget->focusPolicy() & Qt::TabFocus) != 0;
}

// Describes a widget for a failure message: its class, object name and the object names of its
// parents.
inline QString describe(const QWidget* widget) {
  QStringList path;
  for (const QObject* o = widget; o != nullptr; o = o->parent()) {
    path.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                           : o->objectName());
  }
  return path.join(u'/');
}

// Every operable widget under `root` (shown or not) whose accessible name, as a screen reader
// gets it, is empty.
inline QStringList unnamedControls(QWidget* root) {
  QStringList unnamed;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!isOperable(widget)) {
      continue;
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
      unnamed.append(describe(widget));
    }
  }
  return unnamed;
}

// The widgets that take focus as the Tab key is pressed from `first`, until the focus comes back
// to it (or after `limit` presses).
inline QList<QWidget*> tabChain(QWidget* first, int limit = 200) {
  QList<QWidget*> chain;
  first->setFocus(Qt::TabFocusReason);
  QWidget* current = QApplication::focusWidget();
  while (current != nullptr && !chain.contains(current) && chain.size() < limit) {
    chain.append(current);
    QTest::keyClick(current, Qt::Key_Tab);
    current = QApplication::focusWidget();
  }
  return chain;
}

// Whether the widgets come in reading order: top to bottom, and left to right within a row
// (widgets whose vertical extents overlap share a row).
inline bool inReadingOrder(const QList<QWidget*>& widgets) {
  for (qsizetype i = 1; i < widgets.size(); ++i) {
    const QWidget* window = widgets[i]->window();
    const QRect a(widgets[i - 1]->mapTo(window, QPoint(0, 0)), widgets[i - 1]->size());
    const QRect b(widgets[i]->mapTo(window, QPoint(0, 0)), widgets[i]->size());
    const bool sameRow = a.top() <= b.bottom() && b.top() <= a.bottom();
    if (sameRow ? b.left() < a.left() : b.top() < a.top()) {
      return false;
    }
  }
  return true;
}

}  // namespace corvanta::test
