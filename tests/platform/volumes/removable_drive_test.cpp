// Which mounted volumes are on removable drives: told by what the system says of their disks,
// never by where they are mounted.

#include "platform/volumes/volume_identity.h"

#include "support/platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

#ifndef Q_OS_WIN
// A sysfs tree of its own: each disk at its place on its bus, with its removable flag and one
// partition, linked from class/block as the kernel does, and a device node for each.
class FakeSysfs {
public:
  FakeSysfs() { EXPECT_TRUE(m_dir.isValid()); }

  // `bus` is the disk's place under devices ("pci0000:00/0000:00:14.0/usb2/2-1/host6").
  QString addDisk(const QString& disk, const QString& bus, const char* removable) {
    const QString folder = sys() + "/devices/" + bus + "/block/" + disk;
    EXPECT_TRUE(QDir().mkpath(folder + "/" + disk + "1"));
    writeFile(folder + "/removable", removable);
    writeFile(folder + "/" + disk + "1/partition", "1");
    EXPECT_TRUE(QDir().mkpath(sys() + "/class/block"));
    EXPECT_TRUE(QFile::link(folder, sys() + "/class/block/" + disk));
    EXPECT_TRUE(QFile::link(folder + "/" + disk + "1", sys() + "/class/block/" + disk + "1"));
    EXPECT_TRUE(QDir().mkpath(dev()));
    writeFile(dev() + "/" + disk, "");
    writeFile(dev() + "/" + disk + "1", "");
    return dev() + "/" + disk + "1";
  }

  QString sys() const { return m_dir.filePath("sys"); }
  QString dev() const { return m_dir.filePath("dev"); }

private:
  static void writeFile(const QString& path, const char* text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
  }

  QTemporaryDir m_dir;
};

TEST(RemovableDrive, TheDiskSaysWhetherItIsRemovableNotItsPath) {
  FakeSysfs sysfs;
  struct Case {
    const char* name;
    const char* disk;
    const char* bus;
    const char* removable;
    bool expected;
  };
  const Case cases[] = {
      {"a card reader on USB", "sdb", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0",
       "1", true},
      {"an external disk on USB, its medium fixed", "sdc",
       "pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0", "0", true},
      {"a disk on FireWire", "sdd", "pci0000:00/0000:00:1c.0/fw1/fw1.0/host8/target8:0:0", "0",
       true},
      {"a removable medium on SATA", "sde", "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0", "1",
       true},
      {"the system's SATA disk", "sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0", "0",
       false},
      {"an NVMe disk", "nvme0n1", "pci0000:00/0000:00:1d.0/0000:3c:00.0/nvme/nvme0", "0", false},
      {"a virtual disk", "vda", "pci0000:00/0000:00:04.0/virtio1", "0", false},
      {"a loop device", "loop0", "virtual", "0", false},
      {"an SD slot, whose flag says fixed", "mmcblk0", "pci0000:00/0000:00:1e.6/mmc_host/mmc0", "0",
       true},
  };
  for (const Case& c : cases) {
    const QString device = sysfs.addDisk(c.disk, c.bus, c.removable);
    EXPECT_EQ(volumes::isRemovableBlockDevice(device, sysfs.sys()), c.expected) << c.name;
  }
  // A link to the node (/dev/disk/by-uuid/...) is the node's device.
  const QString link = sysfs.dev() + "/by-uuid-1234";
  ASSERT_TRUE(QFile::link(sysfs.dev() + "/sdb1", link));
  EXPECT_TRUE(volumes::isRemovableBlockDevice(link, sysfs.sys()));
  // What is no device: a device the kernel does not know, a network share's source, none.
  for (const QString& source : {sysfs.dev() + "/sdz1", QStringLiteral("server:/export"),
                                QStringLiteral("tmpfs"), QString()}) {
    EXPECT_FALSE(volumes::isRemovableBlockDevice(source, sysfs.sys())) << source.toStdString();
  }
}

// On the machine's own mount table: a folder that is no mount point is on no removable drive, even
// named like the places where cards are mounted; nor is a memory volume mounted there.
TEST(RemovableDrive, AFolderOrAMemoryVolumeIsNoRemovableDrive) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString card = dir.filePath("mnt/card");
  ASSERT_TRUE(QDir().mkpath(card + "/DCIM"));
  EXPECT_FALSE(volumes::isOnRemovableDrive(card));
  if (!test::runsAsRoot()) {
    GTEST_SKIP() << "mounting a volume needs root";
  }
  if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", card}) != 0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  EXPECT_FALSE(volumes::isOnRemovableDrive(card));
  EXPECT_EQ(QProcess::execute("umount", {card}), 0);
}
#endif

}  // namespace
}  // namespace corvanta
