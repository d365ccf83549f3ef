// corvanta-cli eject, run as a program against a fake UDisks2 service on a private bus, which it
// takes for the system bus.

#include "platform/volumes/volume_identity.h"
#include "services/card_release/volume_in_use.h"

#include "support/fake_udisks.h"
#include "support/files.h"

#include <QEventLoop>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::FakeUdisks;

struct Ended {
  int status = -1;
  QString out;
  QString err;
};

class CliEjectTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    if (!bus.running()) {
      GTEST_SKIP() << "dbus-daemon cannot be started here";
    }
    card = m_dir.filePath("card");
    data = m_dir.filePath("data");
    test::writeFile(card + "/DCIM/100CANON/IMG_0001.JPG", "photo");
    fake.mountPoint = volumes::identityOf(card).root;
    ASSERT_TRUE(fake.serve(bus.address()));
  }

  // Runs the program with the event loop turning, so that the fake in this process answers it.
  Ended eject() {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("APPDATA", data);
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    process.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(CORVANTA_CLI_PATH), {"eject", card + "/DCIM"});
    loop.exec();
    EXPECT_EQ(process.state(), QProcess::NotRunning);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

  // The desktop app's state file, with one job from the card in `status`.
  void appJob(const char* status) {
    test::writeFile(card_release::appStatePath(appFolder()),
                    QStringLiteral("{\"version\":3,\"jobs\":[{\"id\":\"1\",\"source\":\"%1\","
                                   "\"destination\":\"%2\",\"status\":\"%3\"}]}")
                        .arg(card, m_dir.filePath("photos"), QLatin1String(status))
                        .toUtf8());
  }

  // The data folder under APPDATA.
  QString appFolder() const { return data + "/Corvanta"; }

  QTemporaryDir m_dir;
  test::PrivateBus bus;
  FakeUdisks fake;
  QString card;
  QString data;
};

TEST_F(CliEjectTest, UnmountsThenPowersTheDriveOff) {
  const Ended ended = eject();
  EXPECT_EQ(ended.status, 0) << ended.err.toStdString();
  EXPECT_TRUE(ended.out.endsWith(" can be removed\n")) << ended.out.toStdString();
  EXPECT_EQ(fake.calls,
            QStringList({"Unmount " + FakeUdisks::blockPath, "PowerOff " + FakeUdisks::drivePath}));
}

TEST_F(CliEjectTest, ABusyVolumeIsStatusOneWithTheMessage) {
  fake.unmountError = QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy");
  const Ended ended = eject();
  EXPECT_EQ(ended.status, 1);
  EXPECT_TRUE(ended.err.contains(" is busy: close the programs using it, then eject again"))
      << ended.err.toStdString();
}

TEST_F(CliEjectTest, RefusedWhileTheRunningAppImportsFromTheCard) {
  ASSERT_TRUE(QDir().mkpath(appFolder()));
  QLockFile lock(card_release::appLockPath(appFolder()));  // this process stands for the app
  ASSERT_TRUE(lock.tryLock(0));
  for (const char* status : {"running", "paused"}) {
    appJob(status);
    const Ended ended = eject();
    EXPECT_EQ(ended.status, 1) << status;
    EXPECT_TRUE(ended.err.contains(" is in use by an import")) << ended.err.toStdString();
    EXPECT_TRUE(fake.calls.isEmpty()) << status;
  }
  // Once the job has ended, or the app has gone, the card may go.
  appJob("completed");
  EXPECT_EQ(eject().status, 0);
  appJob("running");
  lock.unlock();
  EXPECT_EQ(eject().status, 0);
}

}  // namespace
}  // namespace corvanta
