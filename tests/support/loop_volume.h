#pragma once

// Real file systems on loop devices, for tests that need a card's own file system: the system
// tools they run, an exFAT image mounted (with FUSE) and a small tmpfs for the length of a test.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

#include <unistd.h>

namespace corvanta::test {

inline QString findTool(const QString& name) {
  QString found = QStandardPaths::findExecutable(name);
  if (found.isEmpty()) {
    found = QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
  }
  return found;
}

struct ToolRun {
  int exitCode = -1;
  QByteArray output;
  QByteArray errors;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments,
                       int timeoutMs = 60000) {
  QProcess process;
  process.start(program, arguments);
  ToolRun run;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    run.errors = "did not finish in time";
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.output = process.readAllStandardOutput();
  run.errors = process.readAllStandardError();
  return run;
}

// A tmpfs of `size` ("1m", "64m") mounted on `folder` for the length of a test; root only, and
// `mounted` is false where it could not be.
class TmpfsVolume final {
public:
  TmpfsVolume(const QString& folder, const QString& size) : m_folder(folder) {
    QDir().mkpath(folder);
    mounted = ::geteuid() == 0 &&
              runTool(findTool(QStringLiteral("mount")),
                      {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder})
                      .exitCode == 0;
  }
  ~TmpfsVolume() {
    if (mounted) {
      runTool(findTool(QStringLiteral("umount")), {m_folder});
    }
  }
  TmpfsVolume(const TmpfsVolume&) = delete;
  TmpfsVolume& operator=(const TmpfsVolume&) = delete;
  bool mounted = false;

private:
  QString m_folder;
};

// Detaches the loop device when the test ends, however it ends. A device still in use is
// detached by the kernel as soon as it is released.
class LoopDevice final {
public:
  LoopDevice(QString losetup, QString device)
      : m_losetup(std::move(losetup)), m_device(std::move(device)) {}
  ~LoopDevice() { runTool(m_losetup, {QStringLiteral("--detach"), m_device}); }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const QString& device() const { return m_device; }

private:
  QString m_losetup;
  QString m_device;
};

// Why a loop-mounted exFAT volume cannot be had here, or nothing when it can: root, FUSE and the
// tools scripts/setup.sh installs.
inline std::optional<QString> exfatUnavailable() {
  if (::geteuid() != 0) {
    return QStringLiteral("attaching a loop device and mounting need root");
  }
  if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
    return QStringLiteral("no FUSE device (/dev/fuse) on this machine");
  }
  for (const char* name : {"losetup", "mkfs.exfat", "mount.exfat-fuse", "umount"}) {
    if (findTool(QLatin1String(name)).isEmpty()) {
      return QLatin1String(name) +
             QStringLiteral(
                 " is not installed (scripts/setup.sh installs exfatprogs and exfat-fuse)");
    }
  }
  return std::nullopt;
}

// An exFAT image of `megabytes`, formatted and mounted at `mountPoint` (an existing empty folder)
// in this process's mount namespace, unmounted and detached when the volume goes. `error()` says
// why it could not be mounted.
class ExfatVolume final {
public:
  ExfatVolume(const QString& image, const QString& mountPoint, int megabytes)
      : m_mountPoint(mountPoint) {
    {
      QFile file(image);
      if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20)) {
        m_error = QStringLiteral("cannot make the image");
        return;
      }
    }
    const ToolRun format = runTool(findTool(QStringLiteral("mkfs.exfat")), {image});
    if (format.exitCode != 0) {
      m_error = QString::fromLocal8Bit(format.errors);
      return;
    }
    const QString losetup = findTool(QStringLiteral("losetup"));
    const ToolRun attach =
        runTool(losetup, {QStringLiteral("--find"), QStringLiteral("--show"), image});
    if (attach.exitCode != 0) {
      m_error = QStringLiteral("no loop device can be attached here: ") +
                QString::fromLocal8Bit(attach.errors.trimmed());
      return;
    }
    m_loop.emplace(losetup, QString::fromLocal8Bit(attach.output.trimmed()));
    const ToolRun mount =
        runTool(findTool(QStringLiteral("mount.exfat-fuse")), {m_loop->device(), mountPoint});
    if (mount.exitCode != 0) {
      m_error = QStringLiteral("cannot mount an exFAT volume with FUSE here: ") +
                QString::fromLocal8Bit(mount.errors.trimmed());
      return;
    }
    m_mounted = true;
  }
  ~ExfatVolume() {
    if (m_mounted) {
      runTool(findTool(QStringLiteral("umount")), {m_mountPoint});
    }
  }
  ExfatVolume(const ExfatVolume&) = delete;
  ExfatVolume& operator=(const ExfatVolume&) = delete;

  const QString& error() const { return m_error; }

private:
  QString m_mountPoint;
  std::optional<LoopDevice> m_loop;
  bool m_mounted = false;
  QString m_error;
};

}  // namespace corvanta::test
