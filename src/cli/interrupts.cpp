/*
 * Carries SIGINT and SIGTERM from the signal handler to the Qt event loop through a pipe. The
 * handler stores the number and writes one byte; the notifier then wakes, empties the pipe and
 * emits interrupted(). The pipe and the stored number belong to the process, not to the object. On
 * systems other than Unix the class does nothing.
 */
#include "cli/interrupts.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#endif

namespace corvanta::cli {

#ifdef Q_OS_UNIX
namespace {
int wakeFds[2] = {-1, -1};
volatile sig_atomic_t firstSignal = 0;

// Only async-signal-safe calls here: the event loop does the rest.
void onSignal(int signal) {
  if (firstSignal != 0) {
    _exit(128 + signal);
  }
  firstSignal = signal;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
}
}  // namespace

Interrupts::Interrupts() {
  if (wakeFds[0] < 0 && ::pipe(wakeFds) == 0) {
    ::fcntl(wakeFds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(wakeFds[1], F_SETFL, O_NONBLOCK);
  }
  m_notifier = std::make_unique<QSocketNotifier>(wakeFds[0], QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    // Bytes left in the pipe would wake the notifier again; the non-blocking read end lets the
    // loop stop once it is empty.
    while (::read(wakeFds[0], buffer, sizeof buffer) > 0) {
    }
    Q_EMIT interrupted(int(firstSignal));
  });
  // The handler is installed last, after the pipe it writes to and the notifier that listens.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

Interrupts::~Interrupts() {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}
#else
Interrupts::Interrupts() = default;
Interrupts::~Interrupts() = default;
#endif

}  // namespace corvanta::cli
