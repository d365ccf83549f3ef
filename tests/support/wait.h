#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <functional>

namespace corvanta::test {

// Runs the event loop (deferred deletions included) until the condition holds or the time is up;
// gives the condition's last value.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) {
      return condition();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  return true;
}

// Runs the event loop for the given time.
inline void spin(int milliseconds) {
  waitUntil([] { return false; }, milliseconds);
}

}  // namespace corvanta::test
