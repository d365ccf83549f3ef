#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>

namespace corvanta {

// Keeps the desktop app to one process per user, so that two engines never share one state file.
// The first start holds a lock file in the application data folder and listens on a local socket;
// a later start finds the lock taken, asks the first one over the socket to bring its window up,
// and exits. A lock left by a process that no longer runs (a crash) is taken over.
class SingleInstance final : public QObject {
  Q_OBJECT

public:
  static constexpr std::chrono::milliseconds defaultContactTime{3000};

  explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);

  // Takes the lock and starts listening. False when another running process holds it. When the
  // lock cannot be made at all (the folder is not writable), the program runs unguarded: true.
  bool acquire();

  // Asks the instance that holds the lock to bring its window up. Blocking, for the entry before
  // its event loop runs: retries until `time` has passed, since the other one may be starting.
  // True once the request has been delivered.
  bool activateRunning(std::chrono::milliseconds time = defaultContactTime);

  // The lock file and the local socket's name for a data folder.
  static QString lockFilePath(const QString& dataFolder);
  static QString serverName(const QString& dataFolder);

Q_SIGNALS:
  // Another start of the program asked for the window.
  void activationRequested();

private:
  void onNewConnection();

  QString m_dataFolder;
  QLockFile m_lock;
  QLocalServer m_server;
};

}  // namespace corvanta
