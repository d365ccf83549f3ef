/*
 * Measures each press against the last accepted one. At an interval of 400 ms, presses at 0, 300
 * and 450 give yes, no, yes.
 */
#include "ui/widgets/repeat_guard.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace corvanta {

bool RepeatGuard::letThrough() {
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  if (m_sinceLast.isValid() && m_sinceLast.elapsed() < interval) {
    return false;
  }
  m_sinceLast.start();
  return true;
}

}  // namespace corvanta
