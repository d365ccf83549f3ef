#pragma once

// Real file systems on loop devices, for tests that need a card's own file system: the system
// tools they run, a FAT or exFAT image mounted (by the kernel, or exFAT with FUSE) and a small
// tmpfs for the length of a test.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/utsname.h>
#include <unistd.h>
#endif

namespace corvanta::test {

// Mounting needs root; Windows has no loop devices, and no mount, for anyone.
inline bool canMount() {
#ifdef Q_OS_UNIX
  return ::geteuid() == 0;
#else
  return false;
#endif
}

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
    mounted = canMount() && runTool(findTool(QStringLiteral("mount")),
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

// Whether the running kernel has its own driver for the file system `type` ("vfat", "exfat"):
// loaded already, or a module that mounting loads.
inline bool kernelMounts(const QString& type) {
  QFile list(QStringLiteral("/proc/filesystems"));
  if (list.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : list.readAll().split('\n')) {
      if (line.trimmed().split('\t').last() == type.toLatin1()) {
        return true;
      }
    }
  }
#ifdef Q_OS_UNIX
  struct utsname system {};
  if (::uname(&system) != 0) {
    return false;
  }
  QDirIterator modules(QStringLiteral("/lib/modules/%1/kernel/fs").arg(system.release),
                       {type + ".ko*"}, QDir::Files, QDirIterator::Subdirectories);
  return modules.hasNext();
#else
  return false;
#endif
}

// Why a loop-mounted volume of `type` ("vfat" or "exfat") cannot be had here, or nothing when it
// can: root, a driver (the kernel's, or for exFAT the FUSE one) and the tools scripts/setup.sh
// installs.
inline std::optional<QString> loopVolumeUnavailable(const QString& type) {
#ifndef Q_OS_UNIX
  return QStringLiteral("Windows has no loop devices");
#endif
  if (!canMount()) {
    return QStringLiteral("attaching a loop device and mounting need root");
  }
  const bool inKernel = kernelMounts(type);
  if (!inKernel && type != QStringLiteral("exfat")) {
    return QStringLiteral("the kernel has no %1 driver here").arg(type);
  }
  if (!inKernel && !QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
    return QStringLiteral("no exfat driver in the kernel and no FUSE device (/dev/fuse) here");
  }
  QStringList tools = {QStringLiteral("losetup"), "mkfs." + type, QStringLiteral("umount")};
  tools.append(inKernel ? QStringLiteral("mount") : QStringLiteral("mount.exfat-fuse"));
  for (const QString& name : tools) {
    if (findTool(name).isEmpty()) {
      return name + QStringLiteral(
                        " is not installed (scripts/setup.sh installs dosfstools, "
                        "exfatprogs and exfat-fuse)");
    }
  }
  return std::nullopt;
}

// Why an exFAT volume cannot be mounted through FUSE here (the card watcher's test mounts its
// own), or nothing when it can.
inline std::optional<QString> exfatUnavailable() {
#ifndef Q_OS_UNIX
  return QStringLiteral("Windows has no loop devices");
#endif
  if (!canMount()) {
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

// An image of `megabytes` formatted as `type` ("vfat" or "exfat") and mounted at `mountPoint` (an
// existing empty folder) in this process's mount namespace, by the kernel's driver where it has
// one, else (exFAT) through FUSE; unmounted and detached when the volume goes. `error()` says why
// it could not be mounted.
class LoopVolume {
public:
  LoopVolume(const QString& type, const QString& image, const QString& mountPoint, int megabytes)
      : m_mountPoint(mountPoint), m_inKernel(kernelMounts(type)) {
    {
      QFile file(image);
      if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20)) {
        m_error = QStringLiteral("cannot make the image");
        return;
      }
    }
    const ToolRun format = runTool(findTool("mkfs." + type), {image});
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
    ToolRun mount;
    if (m_inKernel) {
      mount = runTool(findTool(QStringLiteral("mount")),
                      {QStringLiteral("-t"), type, m_loop->device(), mountPoint});
      // A driver the kernel cannot load after all (a container's): exFAT still mounts with FUSE.
      m_inKernel = mount.exitCode == 0 || type != QStringLiteral("exfat") ||
                   findTool(QStringLiteral("mount.exfat-fuse")).isEmpty();
    }
    if (!m_inKernel) {
      mount = runTool(findTool(QStringLiteral("mount.exfat-fuse")), {m_loop->device(), mountPoint});
    }
    if (mount.exitCode != 0) {
      m_error = QStringLiteral("cannot mount a %1 volume (%2) here: ").arg(type, driver()) +
                QString::fromLocal8Bit(mount.errors.trimmed());
      return;
    }
    m_mounted = true;
  }
  ~LoopVolume() {
    if (m_mounted) {
      runTool(findTool(QStringLiteral("umount")), {m_mountPoint});
    }
  }
  LoopVolume(const LoopVolume&) = delete;
  LoopVolume& operator=(const LoopVolume&) = delete;

  const QString& error() const { return m_error; }
  // Whether the kernel's own driver mounted it (else FUSE's).
  bool inKernel() const { return m_inKernel; }
  QString driver() const { return m_inKernel ? QStringLiteral("kernel") : QStringLiteral("FUSE"); }

private:
  QString m_mountPoint;
  bool m_inKernel;
  std::optional<LoopDevice> m_loop;
  bool m_mounted = false;
  QString m_error;
};

class ExfatVolume final : public LoopVolume {
public:
  ExfatVolume(const QString& image, const QString& mountPoint, int megabytes)
      : LoopVolume(QStringLiteral("exfat"), image, mountPoint, megabytes) {}
};

}  // namespace corvanta::test
