#pragma once

#include "models/transfer_job.h"

#include <QObject>
#include <QString>

#include <functional>

namespace corvanta {

class Tray;
class TransferEngine;

// Says, through the tray, when an import ends while the user is elsewhere: "Imported {n} files
// to {destination}" for a completed job, "Import failed: {message}" for a failed one, nothing for
// a cancelled one, and nothing at all while the main window is the active window or there is no
// tray. It listens to the engine's `jobFinished`.
class JobEndNotifier final : public QObject {
  Q_OBJECT

public:
  struct Inputs {
    TransferEngine& engine;
    // The tray to notify through; none while there is no tray.
    std::function<Tray*()> tray;
    // Whether the user is looking at the main window now.
    std::function<bool()> windowActive;
  };

  explicit JobEndNotifier(Inputs inputs, QObject* parent = nullptr);

  // What is said about a job that ended; empty for one that nothing is said about.
  static QString messageFor(const TransferJob& job);

private:
  void onJobFinished(const QString& jobId);

  Inputs m_inputs;
};

}  // namespace corvanta
