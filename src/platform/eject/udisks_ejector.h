#pragma once

#include "platform/eject/volume_ejector.h"

#include <QDBusConnection>

namespace corvanta {

// The Linux ejector: asks UDisks2 on `bus` (the system bus; a private one in tests) which block
// device has the volume mounted, unmounts its file system, then powers its drive off where UDisks2
// says it can, else ejects its medium.
class UdisksEjector final : public VolumeEjector {
public:
  explicit UdisksEjector(const QDBusConnection& bus);

  QCoro::Task<EjectResult> eject(const QString& root, const QString& name) override;

private:
  QDBusConnection m_bus;
};

}  // namespace corvanta
