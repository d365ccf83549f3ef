/*
 * Fills the volume's name into the eject messages; the Linux and Windows ejectors both throw the
 * busy text, so its wording matches.
 */
#include "platform/eject/volume_ejector.h"

namespace corvanta::eject_messages {

QString busy(const QString& name) {
  return QStringLiteral("%1 is busy: close the programs using it, then eject again").arg(name);
}

QString inUse(const QString& name) {
  return QStringLiteral("%1 is in use by an import").arg(name);
}

QString removable(const QString& name) {
  return QStringLiteral("%1 can be removed").arg(name);
}

}  // namespace corvanta::eject_messages
