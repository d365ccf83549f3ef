// Whether a job of the desktop app uses a volume, told from its data folder.

#include "services/card_release/volume_in_use.h"

#include "app/single_instance.h"
#include "support/files.h"

#include <QDir>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta::card_release {
namespace {

TEST(AppJobUsesVolume, OnlyARunningOrPausedJobOfARunningAppOnTheVolume) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString data = dir.filePath("data");
  const QString card = dir.filePath("card");
  test::writeFile(card + "/DCIM/IMG_1.JPG", "photo");
  // The app's own lock: the look at it must find the one the app takes.
  ASSERT_EQ(appLockPath(data), SingleInstance::lockFilePath(data));
  ASSERT_TRUE(QDir().mkpath(data));
  QLockFile lock(appLockPath(data));
  ASSERT_TRUE(lock.tryLock(0));

  struct Case {
    const char* status;
    QString source;
    QString destination;
    bool uses;
  };
  const QString elsewhere = dir.filePath("elsewhere");
  const Case cases[] = {
      {"running", card + "/DCIM", elsewhere, true},
      {"paused", card, elsewhere, true},
      {"running", elsewhere, card + "/imports", true},  // writing to it
      {"queued", card, elsewhere, false},
      {"completed", card, elsewhere, false},
      {"running", elsewhere, dir.filePath("card2"), false},  // a name that begins the same
  };
  for (const Case& c : cases) {
    test::writeFile(appStatePath(data),
                    QStringLiteral("{\"jobs\":[{\"id\":\"1\",\"source\":\"%1\",\"destination\":"
                                   "\"%2\",\"status\":\"%3\"}]}")
                        .arg(c.source, c.destination, QLatin1String(c.status))
                        .toUtf8());
    EXPECT_EQ(appJobUsesVolume(data, card), c.uses) << c.status << " " << c.source.toStdString();
  }
  // The app gone (a crash left its jobs running): no job of it reads the card any more.
  test::writeFile(appStatePath(data),
                  QStringLiteral("{\"jobs\":[{\"id\":\"1\",\"source\":\"%1\",\"destination\":"
                                 "\"%2\",\"status\":\"running\"}]}")
                      .arg(card, elsewhere)
                      .toUtf8());
  EXPECT_TRUE(appJobUsesVolume(data, card));
  lock.unlock();
  EXPECT_FALSE(appJobUsesVolume(data, card));
}

}  // namespace
}  // namespace corvanta::card_release
