// UDisks2 over D-Bus: the objects it manages, the block device with the volume mounted, and the
// calls that unmount it and power off (or eject) its drive.

#include "platform/eject/udisks_ejector.h"
#include "platform/operation_error.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDir>
#include <QMap>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

#include <optional>

namespace corvanta {

namespace {

using InterfaceProperties = QMap<QString, QVariantMap>;  // by interface name
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

}  // namespace
}  // namespace corvanta

Q_DECLARE_METATYPE(corvanta::InterfaceProperties)
Q_DECLARE_METATYPE(corvanta::ManagedObjects)

namespace corvanta {

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
// Unmounting writes out what the system still holds for the card: a slow card takes minutes.
constexpr int unmountTimeoutMs = 10 * 60 * 1000;
constexpr int callTimeoutMs = 60 * 1000;

void registerTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<InterfaceProperties>();
    qDBusRegisterMetaType<ManagedObjects>();
    qDBusRegisterMetaType<QByteArrayList>();
    return true;
  }();
  Q_UNUSED(registered);
}

// The volume's block device and its drive, as UDisks2 describes them.
struct Device {
  QString block;
  QString drive;  // "/" when the block device has no drive
  bool canPowerOff = false;
  bool ejectable = false;
  bool system = false;  // UDisks2's hint that the device is no removable one (an internal disk)
};

QString cleanRoot(const QString& path) {
  QString clean = QDir::cleanPath(path);
  while (clean.size() > 1 && clean.endsWith(u'/')) {
    clean.chop(1);
  }
  return clean;
}

std::optional<Device> deviceMountedAt(const ManagedObjects& objects, const QString& root) {
  const QString wanted = cleanRoot(root);
  for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
    const QVariantMap filesystem = object.value().value(filesystemInterface);
    // Each mount point is a NUL-terminated byte string.
    QByteArrayList points;
    const QVariant value = filesystem.value(QStringLiteral("MountPoints"));
    if (value.canConvert<QDBusArgument>()) {
      points = qdbus_cast<QByteArrayList>(value);
    } else {
      points = value.value<QByteArrayList>();
    }
    for (QByteArray point : points) {
      while (point.endsWith('\0')) {
        point.chop(1);
      }
      if (cleanRoot(QFile::decodeName(point)) != wanted) {
        continue;
      }
      const QVariantMap block = object.value().value(blockInterface);
      Device device;
      device.block = object.key().path();
      device.drive = block.value(QStringLiteral("Drive")).value<QDBusObjectPath>().path();
      device.system = block.value(QStringLiteral("HintSystem")).toBool();
      const QVariantMap drive = objects.value(QDBusObjectPath(device.drive)).value(driveInterface);
      device.canPowerOff = drive.value(QStringLiteral("CanPowerOff")).toBool();
      device.ejectable = drive.value(QStringLiteral("Ejectable")).toBool();
      return device;
    }
  }
  return std::nullopt;
}

// The call's answer; throws OperationError with `failed` and UDisks2's reason when it is an error.
QCoro::Task<QDBusMessage> call(const QDBusConnection& busArg, const QDBusMessage& messageArg,
                               int timeoutMs) {
  const QDBusConnection bus = busArg;
  const QDBusMessage message = messageArg;
  QDBusPendingCall pending = bus.asyncCall(message, timeoutMs);
  co_return co_await pending;
}

QDBusMessage methodCall(const QString& path, const QString& interface, const QString& method) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments({QVariantMap()});  // the options: none
  // UDisks2 may ask polkit whether the user may unmount: let it ask the user.
  message.setInteractiveAuthorizationAllowed(true);
  return message;
}

bool isError(const QDBusMessage& reply) {
  return reply.type() == QDBusMessage::ErrorMessage;
}

}  // namespace

UdisksEjector::UdisksEjector(const QDBusConnection& bus) : m_bus(bus) {
  registerTypes();
}

QCoro::Task<EjectResult> UdisksEjector::eject(const QString& rootArg, const QString& nameArg) {
  const QString root = rootArg;
  const QString name = nameArg;
  const QDBusConnection bus = m_bus;
  if (!bus.isConnected()) {
    throw OperationError(QStringLiteral("%1 cannot be ejected: the system bus is not there (%2)")
                             .arg(name, bus.lastError().message()));
  }
  const QDBusMessage list = QDBusMessage::createMethodCall(
      service, QStringLiteral("/org/freedesktop/UDisks2"),
      QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
  const QDBusMessage listed = co_await call(bus, list, callTimeoutMs);
  if (isError(listed) || listed.arguments().isEmpty()) {
    throw OperationError(QStringLiteral("%1 cannot be ejected: UDisks2 does not answer (%2)")
                             .arg(name, listed.errorMessage()));
  }
  const auto objects = qdbus_cast<ManagedObjects>(listed.arguments().constFirst());
  const std::optional<Device> device = deviceMountedAt(objects, root);
  if (!device) {
    throw OperationError(
        QStringLiteral("%1 cannot be ejected: UDisks2 knows no drive with it mounted at %2")
            .arg(name, root));
  }

  // An internal disk is never powered off from here, even with nothing open on it.
  if (device->system) {
    throw OperationError(
        QStringLiteral(
            "%1 is not on a removable drive: only cards and removable drives are ejected")
            .arg(name));
  }

  const QDBusMessage unmount = methodCall(device->block, filesystemInterface, "Unmount");
  const QDBusMessage unmounted = co_await call(bus, unmount, unmountTimeoutMs);
  if (isError(unmounted)) {
    // Older versions of UDisks2 pass umount's own words on as a plain failure. Neither names the
    // programs that hold the volume.
    if (unmounted.errorName() == QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy") ||
        unmounted.errorMessage().contains(QStringLiteral("target is busy"))) {
      throw OperationError(eject_messages::busy(name));
    }
    if (unmounted.errorName() != QStringLiteral("org.freedesktop.UDisks2.Error.NotMounted")) {
      throw OperationError(
          QStringLiteral("%1 cannot be unmounted: %2").arg(name, unmounted.errorMessage()));
    }
  }

  EjectResult result;
  const bool hasDrive = !device->drive.isEmpty() && device->drive != QStringLiteral("/");
  if (hasDrive && (device->canPowerOff || device->ejectable)) {
    result.step =
        device->canPowerOff ? EjectResult::Step::poweredOff : EjectResult::Step::mediumEjected;
    const QDBusMessage release =
        methodCall(device->drive, driveInterface, device->canPowerOff ? "PowerOff" : "Eject");
    const QDBusMessage released = co_await call(bus, release, callTimeoutMs);
    if (isError(released)) {
      // Its file system is unmounted: the volume can be removed all the same.
      result.step = EjectResult::Step::unmounted;
      result.note =
          QStringLiteral("its drive could not be %1: %2")
              .arg(device->canPowerOff ? QStringLiteral("powered off") : QStringLiteral("ejected"),
                   released.errorMessage());
    }
  } else {
    result.step = EjectResult::Step::unmounted;
  }
  co_return result;
}

std::unique_ptr<VolumeEjector> makeVolumeEjector() {
  return std::make_unique<UdisksEjector>(QDBusConnection::systemBus());
}

}  // namespace corvanta
