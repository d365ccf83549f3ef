#include "app/single_instance.h"

#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

namespace corvanta {

namespace {

const QByteArray activateMessage = QByteArrayLiteral("show\n");

// Unix socket paths are limited to about 104 bytes.
constexpr qsizetype maxSocketPathLength = 100;

}  // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), m_dataFolder(dataFolder), m_lock(lockFilePath(dataFolder)) {
  // Only a lock whose process has gone is stale; a lock held for hours by the running instance
  // must never be taken over.
  m_lock.setStaleLockTime(0);
  connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

QString SingleInstance::lockFilePath(const QString& dataFolder) {
  return joinPath(dataFolder, QStringLiteral("corvanta.lock"));
}

QString SingleInstance::serverName(const QString& dataFolder) {
  const QByteArray hash =
      QCryptographicHash::hash(QDir::cleanPath(QDir(dataFolder).absolutePath()).toUtf8(),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  const QString name = QStringLiteral("corvanta-") + QString::fromLatin1(hash);
#ifndef Q_OS_WIN
  // In the user's own runtime folder where there is one, out of the shared temporary folder.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.startsWith(u'/')) {
    const QString path = joinPath(runtime, name);
    if (path.toUtf8().size() <= maxSocketPathLength) {
      return path;
    }
  }
#endif
  return name;
}

bool SingleInstance::acquire() {
  QDir().mkpath(m_dataFolder);
  if (!m_lock.tryLock(0)) {
    if (m_lock.error() == QLockFile::LockFailedError) {
      return false;
    }
    qWarning().noquote() << "Could not create the instance lock" << lockFilePath(m_dataFolder)
                         << "- running without it";
    return true;
  }
  // The lock is ours, so a socket left behind by a crash is no one's.
  const QString name = serverName(m_dataFolder);
  QLocalServer::removeServer(name);
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server.listen(name)) {
    qWarning().noquote() << "Could not listen for other starts:" << m_server.errorString();
  }
  return true;
}

bool SingleInstance::activateRunning(std::chrono::milliseconds time) {
  const QDeadlineTimer deadline(time);
  const QString name = serverName(m_dataFolder);
  do {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
      socket.write(activateMessage);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      if (sent) {
        return true;
      }
    }
    QThread::msleep(50);
  } while (!deadline.hasExpired());
  return false;
}

void SingleInstance::onNewConnection() {
  while (QLocalSocket* socket = m_server.nextPendingConnection()) {
    auto readRequests = [this, socket] {
      while (socket->canReadLine()) {
        if (socket->readLine() == activateMessage) {
          Q_EMIT activationRequested();
        }
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, readRequests);
    connect(socket, &QLocalSocket::disconnected, this, [socket, readRequests] {
      readRequests();  // what arrived just before the other side went
      socket->deleteLater();
    });
    readRequests();
  }
}

}  // namespace corvanta
