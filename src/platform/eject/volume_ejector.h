#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvanta {

// What an eject did once the volume's file system was let go.
struct EjectResult {
  enum class Step {
    poweredOff,     // the drive was powered off (a card reader or a USB drive)
    mediumEjected,  // the drive's medium was ejected
    unmounted,      // only unmounted: the drive can be neither powered off nor ejected
  };
  Step step = Step::poweredOff;
  // Why the drive stayed on after its volume was unmounted (it can be removed all the same);
  // empty when nothing failed.
  QString note;
};

// Lets a volume go so that it can be removed: its file system unmounted, then its drive powered
// off where it can be, else its medium ejected. Never formats or deletes anything.
class VolumeEjector {
public:
  virtual ~VolumeEjector() = default;

  // Ejects the volume mounted at `root`; `name` ("EOS_DIGITAL") names it in the messages. Throws
  // OperationError with a message for the user when the volume was not let go ("EOS_DIGITAL is
  // busy: close the programs using it, then eject again").
  virtual QCoro::Task<EjectResult> eject(const QString& root, const QString& name) = 0;
};

// The ejector of the platform the program runs on: UDisks2 over the system bus on Linux, the
// system's safe-removal request on Windows.
std::unique_ptr<VolumeEjector> makeVolumeEjector();

namespace eject_messages {

// A volume another program holds open.
QString busy(const QString& name);
// A volume a job of Corvanta reads or writes.
QString inUse(const QString& name);
// What the user reads once the volume has been let go.
QString removable(const QString& name);

}  // namespace eject_messages
}  // namespace corvanta
