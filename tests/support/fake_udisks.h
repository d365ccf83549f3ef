#pragma once

// A private D-Bus daemon, and a fake UDisks2 service on it that knows one block device mounted
// at a given folder on one drive: it answers the object list and records the calls made to it.

#include <QByteArrayList>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

namespace corvanta::test {

using UdisksInterfaces = QMap<QString, QVariantMap>;
using UdisksObjects = QMap<QDBusObjectPath, UdisksInterfaces>;

}  // namespace corvanta::test

Q_DECLARE_METATYPE(corvanta::test::UdisksInterfaces)
Q_DECLARE_METATYPE(corvanta::test::UdisksObjects)

namespace corvanta::test {

// A dbus-daemon of its own, listening on a socket in a temporary folder, ended with the object.
class PrivateBus final {
public:
  PrivateBus() {
    const QString config = m_dir.filePath("bus.conf");
    m_socket = m_dir.filePath("bus");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
      return;
    }
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n")
                   .arg(m_socket)
                   .toUtf8());
    file.close();
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork")});
    for (int i = 0; i < 500 && !QFileInfo::exists(m_socket); ++i) {
      QThread::msleep(10);
    }
  }
  ~PrivateBus() {
    m_daemon.kill();
    m_daemon.waitForFinished();
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return QFileInfo::exists(m_socket); }
  QString address() const { return QStringLiteral("unix:path=") + m_socket; }

private:
  QTemporaryDir m_dir;
  QString m_socket;
  QProcess m_daemon;
};

// UDisks2 as far as an eject uses it.
class FakeUdisks final : public QDBusVirtualObject {
public:
  static inline const QString blockPath =
      QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdz1");
  static inline const QString drivePath = QStringLiteral("/org/freedesktop/UDisks2/drives/Card");

  // What it says of its one device, and how it answers.
  QString mountPoint;
  bool canPowerOff = true;
  bool ejectable = true;
  bool system = false;     // the block device's HintSystem
  QString unmountError;    // a D-Bus error name Unmount answers with; empty: it unmounts
  QString unmountMessage;  // its message; empty: UDisks2's own for a busy volume
  QString powerOffError;   // the same for PowerOff
  // Each call, as "Member object-path".
  QStringList calls;

  // Takes the service's name on the bus at `address`, on a connection of its own.
  bool serve(const QString& address) {
    qDBusRegisterMetaType<UdisksInterfaces>();
    qDBusRegisterMetaType<UdisksObjects>();
    qDBusRegisterMetaType<QByteArrayList>();
    m_bus = QDBusConnection::connectToBus(address, QStringLiteral("corvanta-fake-udisks"));
    return m_bus.isConnected() &&
           m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), this,
                                       QDBusConnection::SubPath) &&
           m_bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
  }
  ~FakeUdisks() override {
    if (m_bus.isConnected()) {
      m_bus.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"),
                             QDBusConnection::UnregisterTree);
      QDBusConnection::disconnectFromBus(QStringLiteral("corvanta-fake-udisks"));
    }
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (member == QStringLiteral("GetManagedObjects")) {
      QVariantMap block{{QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(drivePath))},
                        {QStringLiteral("HintSystem"), system}};
      QVariantMap filesystem{
          {QStringLiteral("MountPoints"),
           QVariant::fromValue(QByteArrayList{QFile::encodeName(mountPoint) + '\0'})}};
      QVariantMap drive{{QStringLiteral("CanPowerOff"), canPowerOff},
                        {QStringLiteral("Ejectable"), ejectable}};
      UdisksObjects objects;
      objects.insert(QDBusObjectPath(blockPath),
                     {{QStringLiteral("org.freedesktop.UDisks2.Block"), block},
                      {QStringLiteral("org.freedesktop.UDisks2.Filesystem"), filesystem}});
      objects.insert(QDBusObjectPath(drivePath),
                     {{QStringLiteral("org.freedesktop.UDisks2.Drive"), drive}});
      connection.send(message.createReply(QVariant::fromValue(objects)));
      return true;
    }
    calls.append(member + u' ' + message.path());
    const QString error = member == QStringLiteral("Unmount")    ? unmountError
                          : member == QStringLiteral("PowerOff") ? powerOffError
                                                                 : QString();
    const QString text = member == QStringLiteral("Unmount") && !unmountMessage.isEmpty()
                             ? unmountMessage
                             : QStringLiteral("Error %1 %2: target is busy").arg(member, blockPath);
    connection.send(error.isEmpty() ? message.createReply()
                                    : message.createErrorReply(error, text));
    return true;
  }

private:
  QDBusConnection m_bus{QString()};
};

}  // namespace corvanta::test
