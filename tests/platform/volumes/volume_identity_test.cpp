// Which volume a path is on, on a real mount.

#include "platform/volumes/volume_identity.h"

#include "support/platform.h"

#include <QDir>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// A small tmpfs mounted at a folder whose name has a space (the mount table escapes it).
TEST(VolumeIdentity, NamesTheMountThatHoldsAPath) {
  if (!test::runsAsRoot()) {
    GTEST_SKIP() << "mounting a volume needs root";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.filePath("NIKON D850");
  ASSERT_TRUE(QDir().mkpath(root + "/DCIM/100NIKON"));
  if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", root}) != 0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  ASSERT_TRUE(QDir().mkpath(root + "/DCIM/100NIKON"));

  const VolumeIdentity volume = volumes::identityOf(root + "/DCIM/100NIKON");
  EXPECT_EQ(volume.root, root);
  EXPECT_TRUE(volume.label.isEmpty());  // tmpfs has no label
  EXPECT_EQ(volume.id,
            QStringLiteral("mount:%1:%2").arg(root).arg(QStorageInfo(root).bytesTotal()));
  EXPECT_EQ(volumes::pathOnVolume(volume, root + "/DCIM/100NIKON/DSC_0001.NEF"),
            "DCIM/100NIKON/DSC_0001.NEF");
  EXPECT_EQ(volumes::volumeName(root + "/DCIM"), "NIKON D850");
  // Outside the mount, another volume.
  EXPECT_NE(volumes::identityOf(dir.path()).root, root);

  QProcess::execute("umount", {root});
}

}  // namespace
}  // namespace corvanta
