// How finely a destination keeps modification times, measured on real volumes: the step the
// engine takes for each kind of file system holds what the volume really keeps, and a copy one
// whole step off its source's time has another time.

#include "platform/fs/file_ops.h"
#include "services/transfer/copy_plan.h"

#include "support/loop_volume.h"

#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace corvanta {
namespace {

// Where the times are kept: the temporary folder's own disk, or a loop-mounted volume.
struct Place {
  const char* name;
  const char* volumeType;  // "vfat" or "exfat"; none for the temporary folder
};

void PrintTo(const Place& place, std::ostream* out) {
  *out << place.name;
}

class TimeGranularityTest : public ::testing::TestWithParam<Place> {};

TEST_P(TimeGranularityTest, TheStepHoldsWhatTheVolumeKeepsAndOneStepOffIsAnotherTime) {
  const Place place = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString folder = dir.path();
  std::optional<test::LoopVolume> volume;
  qint64 expected = 1;
  // A second and a fraction: FAT keeps even seconds, exFAT hundredths, exfat-fuse whole seconds.
  qint64 wanted = 1'700'000'001'234'567;
  if (!place.volumeType) {
    const QByteArray type = QStorageInfo(folder).fileSystemType();
    if (!QList<QByteArray>{"ext2", "ext3", "ext4", "btrfs", "xfs", "tmpfs"}.contains(type)) {
      GTEST_SKIP() << "the temporary folder is on " << type.constData()
                   << ", whose step is not known here";
    }
    // Before 1970, with a fraction: the seconds below zero and the fraction above it.
    wanted = -31'535'999'876'543;  // 1969-01-01 00:00:00.123457 UTC
  } else {
    const QString type = QLatin1String(place.volumeType);
    if (const auto reason = test::loopVolumeUnavailable(type)) {
      GTEST_SKIP() << reason->toStdString();
    }
    folder = dir.filePath("volume");
    ASSERT_TRUE(QDir().mkpath(folder));
    volume.emplace(type, dir.filePath("volume.img"), folder, 64);
    if (!volume->error().isEmpty()) {
      GTEST_SKIP() << volume->error().toStdString();
    }
    // exFAT through FUSE reports no file system of its own: the coarsest step is taken.
    expected = type == "exfat" && volume->inKernel() ? 10'000 : 2'000'000;
    std::cout << "[ NOTE     ] " << place.volumeType << " mounted by the "
              << volume->driver().toStdString() << " driver\n";
  }

  // Asked for a file whose folders are not made yet, as a destination is before its first copy.
  EXPECT_EQ(file_ops::modifiedTimeGranularityUs(folder + "/DCIM/2024-03-07/IMG_0001.JPG"),
            expected);
  // Given as a copy gives its target the source's time.
  const QString file = folder + "/IMG_0001.JPG";
  {
    file_ops::FileHandle copy(file, file_ops::FileHandle::Mode::truncate);
    copy.write("a photo", 7);
    copy.setModifiedTimeUs(wanted);
    copy.close();
  }
  const qint64 kept = file_ops::statPath(file).modifiedUs;
  EXPECT_LT(std::abs(kept - wanted), expected) << "kept " << kept << " for " << wanted;

  copy_plan::RunContext context;
  context.timeGranularityUs = expected;
  EXPECT_TRUE(context.sameTime(kept, wanted));
  EXPECT_TRUE(context.sameTime(wanted + expected - 1, wanted));
  EXPECT_FALSE(context.sameTime(wanted + expected, wanted));
  EXPECT_FALSE(context.sameTime(wanted - expected, wanted));
}

INSTANTIATE_TEST_SUITE_P(Volumes, TimeGranularityTest,
                         ::testing::Values(Place{"disk", nullptr}, Place{"vfat", "vfat"},
                                           Place{"exfat", "exfat"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanta
