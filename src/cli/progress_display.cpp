/*
 * Shows a job's progress by reading its current numbers whenever a timer fires or the owner
 * reports a change. The mode given at construction picks the path: a terminal has one line redrawn
 * in place, while a log gets whole lines and remembers the last text and phase, so that update()
 * and finish() add only what is new. The timer needs a running event loop, and the job is held by
 * reference, so it must outlive the display.
 */
#include "cli/progress_display.h"

#include "cli/terminal_format.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace corvanta::cli {

namespace {
constexpr int redrawIntervalMs = 250;
constexpr int logIntervalMs = 10'000;
}  // namespace

ProgressDisplay::ProgressDisplay(const TransferJob& job, Mode mode) : m_job(job), m_mode(mode) {
  if (m_mode == Mode::terminal) {
    connect(&m_timer, &QTimer::timeout, this, &ProgressDisplay::redraw);
    m_timer.start(redrawIntervalMs);
  } else {
    connect(&m_timer, &QTimer::timeout, this, &ProgressDisplay::writeLogLine);
    // Writes the first line at once and also starts the timer, which is why this branch does not
    // start it itself.
    writeLogLine();
  }
}

void ProgressDisplay::update() {
  if (m_mode == Mode::log && shownPhase(m_job) != m_lastPhase) {
    writeLogLine();
  }
}

void ProgressDisplay::finish() {
  // On a terminal the timer must stop before the line is cleared, or a later redraw would put it
  // back among the summary.
  m_timer.stop();
  if (m_mode == Mode::terminal) {
    std::fputs("\r\033[K", stderr);
  } else if (progressLine(m_job) != m_lastLine) {
    writeLogLine();
  }
  std::fflush(stderr);
}

void ProgressDisplay::redraw() {
  // One column is left free: writing the last one makes some terminals wrap at once.
  const QString line = fitToWidth(progressLine(m_job), terminalColumns() - 1);
  // The carriage return goes back to the first column and ESC[K erases what follows, so a shorter
  // line leaves no remains of a longer one.
  std::fprintf(stderr, "\r\033[K%s", qPrintable(line));
  std::fflush(stderr);
}

void ProgressDisplay::writeLogLine() {
  m_lastLine = progressLine(m_job);
  m_lastPhase = shownPhase(m_job);
  std::fprintf(stderr, "%s\n", qPrintable(m_lastLine));
  std::fflush(stderr);
  // Starting again resets the wait: a phase change at 4 s moves the next timed line from 10 s to
  // 14 s.
  m_timer.start(logIntervalMs);  // the next line at the latest 10 s after this one
}

QString ProgressDisplay::shownPhase(const TransferJob& job) {
  if (job.request.verifyCopies && (job.phase == phase::copying || job.phase == phase::verifying)) {
    return QStringLiteral("Copying and verifying");
  }
  return job.phase;
}

QString ProgressDisplay::progressLine(const TransferJob& job) {
  QString line = QStringLiteral("%1 %2% %3/%4 files %5/%6")
                     .arg(shownPhase(job))
                     .arg(qRound(job.progress * 100))
                     .arg(job.copiedFiles)
                     .arg(job.totalFiles)
                     .arg(formatBytes(job.copiedBytes), formatBytes(job.totalBytes));
  // A finished job's line holds what the summary says; speed and time left are over.
  if (isFinished(job.status)) {
    return line;
  }
  if (job.speedBytesPerSec > 0) {
    line += QStringLiteral(" %1/s").arg(formatBytes(qint64(job.speedBytesPerSec)));
  }
  if (job.etaSeconds) {
    line += QStringLiteral(" %1 left").arg(formatTimeLeft(*job.etaSeconds));
  }
  return line;
}

bool ProgressDisplay::stderrIsTerminal() {
#ifdef Q_OS_UNIX
  return ::isatty(STDERR_FILENO) != 0;
#else
  return false;
#endif
}

int ProgressDisplay::terminalColumns() {
#ifdef Q_OS_UNIX
  winsize size{};
  // The call can succeed and still report zero columns, so both are checked before falling back to
  // 80.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
#endif
  return 80;
}

}  // namespace corvanta::cli
