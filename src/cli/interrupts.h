#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace corvanta::cli {

// Turns SIGINT and SIGTERM into a signal on the event loop, so that a run can be cancelled at its
// next cancellation point. A second one ends the process at once with 128 + its number (130 for
// SIGINT, 143 for SIGTERM).
class Interrupts final : public QObject {
  Q_OBJECT

public:
  Interrupts();
  ~Interrupts() override;

Q_SIGNALS:
  // SIGINT or SIGTERM arrived.
  void interrupted(int signalNumber);

private:
  std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace corvanta::cli
