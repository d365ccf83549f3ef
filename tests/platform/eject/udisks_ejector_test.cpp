// The UDisks2 ejector against a fake UDisks2 service on a private bus.

#include "platform/eject/udisks_ejector.h"
#include "platform/operation_error.h"

#include "support/fake_udisks.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::FakeUdisks;

// A test first shapes the service by setting fields of the fake, then ejects through eject() and
// judges two things: the result or error text that comes back, and fake.calls, the log of what the
// ejector asked the service to do.
class UdisksEjectorTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!bus.running()) {
      GTEST_SKIP() << "dbus-daemon cannot be started here";
    }
    fake.mountPoint = QStringLiteral("/media/user/EOS_DIGITAL");
    ASSERT_TRUE(fake.serve(bus.address()));
  }
  void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

  // Ejects through a connection of its own, as the program does through the system bus; the
  // error's message when it throws.
  std::variant<EjectResult, QString> eject(const QString& root) {
    // Qt keeps connections by name and hands back the existing one when a name is used again, so
    // "client" has to be dropped before another eject can open a connection of its own. TearDown
    // does that between tests, the loops below do it between cases.
    UdisksEjector ejector(QDBusConnection::connectToBus(bus.address(), QStringLiteral("client")));
    try {
      // The label is fixed and does not follow root, which is why the messages name EOS_DIGITAL
      // even when another folder is ejected.
      return test::runTask(ejector.eject(root, QStringLiteral("EOS_DIGITAL")));
    } catch (const OperationError& error) {
      return error.description();
    }
  }

  // Declared before the fake, so it is destroyed after it and the bus outlives the service on it.
  test::PrivateBus bus;
  FakeUdisks fake;
};

TEST_F(UdisksEjectorTest, UnmountsThenPowersOffOrEjects) {
  struct Case {
    bool canPowerOff;
    bool ejectable;
    QString powerOffError;
    QStringList calls;
    EjectResult::Step step;
    bool noted;
  };
  const QString unmount = "Unmount " + FakeUdisks::blockPath;
  // Powering off wins over ejecting: with both flags true, PowerOff is recorded and Eject is not.
  // Eject is for a drive that cannot power off, and with neither flag the unmount is the whole
  // job.
  const Case cases[] = {
      {true,
       true,
       {},
       {unmount, "PowerOff " + FakeUdisks::drivePath},
       EjectResult::Step::poweredOff,
       false},
      {false,
       true,
       {},
       {unmount, "Eject " + FakeUdisks::drivePath},
       EjectResult::Step::mediumEjected,
       false},
      {false, false, {}, {unmount}, EjectResult::Step::unmounted, false},
      // Unmounted, it can be removed even though the drive stays on: said, not failed.
      {true,
       true,
       "org.freedesktop.UDisks2.Error.Failed",
       {unmount, "PowerOff " + FakeUdisks::drivePath},
       EjectResult::Step::unmounted,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls.join(", ").toStdString());
    // The cases share one fake, so its log is emptied and its fields are set again; otherwise the
    // calls of one case would be compared with the next.
    fake.calls.clear();
    fake.canPowerOff = c.canPowerOff;
    fake.ejectable = c.ejectable;
    fake.powerOffError = c.powerOffError;
    // The root as the mount table or a user spells it, with a trailing separator.
    const auto outcome = eject(QStringLiteral("/media/user/EOS_DIGITAL/"));
    // The streamed text is evaluated only when the assertion fails, and then the variant does hold
    // the QString.
    ASSERT_TRUE(std::holds_alternative<EjectResult>(outcome))
        << std::get<QString>(outcome).toStdString();
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(std::get<EjectResult>(outcome).step, c.step);
    EXPECT_EQ(!std::get<EjectResult>(outcome).note.isEmpty(), c.noted);
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  }
}

TEST_F(UdisksEjectorTest, ABusyVolumeStaysMountedAndSaysSo) {
  // As UDisks2 says it now, and as older versions passed umount's words on.
  for (const char* error :
       {"org.freedesktop.UDisks2.Error.DeviceBusy", "org.freedesktop.UDisks2.Error.Failed"}) {
    fake.calls.clear();
    // Both error names must lead to the same sentence. unmountMessage is not set here, so they
    // travel with the fake's own text.
    fake.unmountError = QLatin1String(error);
    const auto outcome = eject(fake.mountPoint);
    ASSERT_TRUE(std::holds_alternative<QString>(outcome)) << error;
    EXPECT_EQ(std::get<QString>(outcome),
              "EOS_DIGITAL is busy: close the programs using it, then eject again");
    EXPECT_EQ(fake.calls, QStringList{"Unmount " + FakeUdisks::blockPath});  // never powered off
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  }
}

TEST_F(UdisksEjectorTest, AnUnmountRefusedForAnotherReasonSaysWhy) {
  fake.unmountError = QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain");
  fake.unmountMessage = QStringLiteral("Not authorized to perform operation");
  const auto outcome = eject(fake.mountPoint);
  ASSERT_TRUE(std::holds_alternative<QString>(outcome));
  EXPECT_EQ(std::get<QString>(outcome),
            "EOS_DIGITAL cannot be unmounted: Not authorized to perform operation");
  EXPECT_EQ(fake.calls, QStringList{"Unmount " + FakeUdisks::blockPath});
}

TEST_F(UdisksEjectorTest, AVolumeUdisksDoesNotHaveMountedIsAClearRefusal) {
  const auto outcome = eject(QStringLiteral("/media/user/OTHER"));
  ASSERT_TRUE(std::holds_alternative<QString>(outcome));
  // Only the prefix is compared, so the reason after the colon may change freely.
  EXPECT_TRUE(std::get<QString>(outcome).startsWith("EOS_DIGITAL cannot be ejected: "))
      << std::get<QString>(outcome).toStdString();
  EXPECT_TRUE(fake.calls.isEmpty());
}

TEST_F(UdisksEjectorTest, AnInternalDiskIsNeverUnmountedNorPoweredOff) {
  // The mount point still matches, so the refusal comes from the kind of drive, and the empty call
  // log shows that it comes before any Unmount.
  fake.system = true;
  const auto outcome = eject(fake.mountPoint);
  ASSERT_TRUE(std::holds_alternative<QString>(outcome));
  EXPECT_EQ(std::get<QString>(outcome),
            "EOS_DIGITAL is not on a removable drive: only cards and removable drives are ejected");
  EXPECT_TRUE(fake.calls.isEmpty());
}

}  // namespace
}  // namespace corvanta
