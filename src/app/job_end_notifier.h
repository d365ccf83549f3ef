#pragma once

#include "models/transfer_job.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvanta {

class Tray;
class TransferEngine;

// Says, through the tray, when an import ends while the user is elsewhere: "Imported {n} files
// to {destination}" for a completed job, "Import failed: {message}" for a failed one, nothing for
// a cancelled one, and nothing at all while the main window is the active window or there is no
// tray. It listens to the engine's `jobFinished`. A completed job that asked for it
// (ejectWhenDone) has its removable source ejected first when nothing else of the queue reads it,
// and the word ends with "EOS_DIGITAL can be removed" (or why it stays); while the window is
// active that alone is said, in the window.
class JobEndNotifier final : public QObject {
  Q_OBJECT

public:
  struct Inputs {
    TransferEngine& engine;
    // The tray to notify through; none while there is no tray.
    std::function<Tray*()> tray;
    // Whether the user is looking at the main window now.
    std::function<bool()> windowActive;
    // The roots of the removable volumes mounted now; none: no volume is ever ejected.
    std::function<QCoro::Task<QStringList>()> mountedCards = nullptr;
    // Lets the volume at a root go, named in the messages: gives what the user reads, throws with
    // the reason when it stays.
    std::function<QCoro::Task<QString>(const QString& root, const QString& name)> eject = nullptr;
  };

  explicit JobEndNotifier(Inputs inputs, QObject* parent = nullptr);

  // What is said about a job that ended; empty for one that nothing is said about.
  static QString messageFor(const TransferJob& job);

Q_SIGNALS:
  // A word for the window, while it is the active one ("EOS_DIGITAL can be removed").
  void messageRequested(const QString& text);

private:
  void onJobFinished(const QString& jobId);
  // Ejects the job's source when it asked for it and may go, then says how the job ended.
  QCoro::Task<void> ejectThenSay(const TransferJob& job);
  void say(const QString& message, const QString& ejectWord);

  Inputs m_inputs;
};

}  // namespace corvanta
