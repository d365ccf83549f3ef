#pragma once

#include "models/transfer_job.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace corvanta::cli {

// The progress of one job on standard error. On a terminal, one line redrawn every 250 ms and cut
// to the terminal's width, read afresh at each redraw; in a log (no terminal), a plain line at
// every change of phase and at least every 10 seconds.
class ProgressDisplay final : public QObject {
  Q_OBJECT

public:
  enum class Mode { terminal, log };

  ProgressDisplay(const TransferJob& job, Mode mode);

  // The job changed: a log gets a line when the phase shown changed.
  void update();
  // The job ended: a terminal's line is cleared (the summary follows), a log gets the final line.
  void finish();

  // "Copying 42% 120/332 files 1.9 GB/4.5 GB 84 MB/s 38 s left". With verification the
  // engine moves between copying and verifying for every file: both are shown as one phase.
  static QString progressLine(const TransferJob& job);
  static QString shownPhase(const TransferJob& job);

  // Whether standard error is a terminal, and its width (80 when it cannot be read).
  static bool stderrIsTerminal();
  static int terminalColumns();

private:
  void redraw();
  void writeLogLine();

  const TransferJob& m_job;
  Mode m_mode;
  QTimer m_timer;
  QString m_lastLine;
  QString m_lastPhase;
};

}  // namespace corvanta::cli
