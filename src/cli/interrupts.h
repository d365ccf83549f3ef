#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace corvanta::cli {

// Turns SIGINT and SIGTERM into a signal on the event loop, so that a run can be cancelled at its
// next cancellation point. A second SIGINT ends the process at once with status 130.
class Interrupts final : public QObject {
  Q_OBJECT

public:
  Interrupts();
  ~Interrupts() override;

Q_SIGNALS:
  void interrupted();

private:
  std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace corvanta::cli
