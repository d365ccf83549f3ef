/*
 * Checks that one data folder has one running instance: the holder of the lock also listens on a
 * local socket, and a later start reaches it there instead of running beside it. Some tests use
 * instances inside the test process, others start the built program, because a killed process and
 * an exit code need a real one.
 */
#include "app/single_instance.h"
#include "support/app_fixture.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;

class SingleInstanceTest : public test::AppFixture {
protected:
  // The desktop app as a process of its own, on the offscreen platform, sharing this test's
  // application data folder.
  void startProcess(QProcess& process, const QStringList& arguments) {
    // The child inherits the whole environment and differs in its platform alone, so it needs no
    // display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(CORVANTA_APP_PATH), arguments);
    ASSERT_TRUE(process.waitForStarted(10000));
  }

  // Polling, unlike a blocking wait, lets an instance in this process answer the child meanwhile.
  static bool finished(QProcess& process, int milliseconds = 60000) {
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, milliseconds);
  }

  // Connects the way a second start would; the probe's socket closes when it goes out of scope.
  bool someoneListens() {
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::serverName(dataFolder()));
    return socket.waitForConnected(100);
  }
};

TEST_F(SingleInstanceTest, ASecondStartBringsTheFirstWindowUpAndExits) {
  // The window starts hidden, so its later appearance must come from the second start.
  writeSettings(R"({"startMinimizedToTray":true,"hasSeenOnboarding":true})");
  SingleInstance instance(dataFolder());
  ASSERT_TRUE(instance.acquire());
  startApp({QStringLiteral("corvanta"), QStringLiteral("--startup")});
  // Without this connection the request would reach the instance but not the window.
  QObject::connect(&instance, &SingleInstance::activationRequested, m_app.get(), &MyApp::bringUp);
  finishStartup();
  ASSERT_FALSE(window()->isVisible());

  QProcess second;
  startProcess(second, {});
  ASSERT_TRUE(finished(second));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(waitUntil([this] { return window()->isVisible(); }));
  EXPECT_TRUE(waitUntil([this] { return window()->isActiveWindow(); }));
}

TEST_F(SingleInstanceTest, AStaleLockOfAKilledInstanceDoesNotStopTheNextStart) {
  writeSettings(R"({"startMinimizedToTray":true,"hasSeenOnboarding":true})");
  QProcess first;
  startProcess(first, {QStringLiteral("--startup")});
  ASSERT_TRUE(waitUntil([this] { return someoneListens(); }, 60000));
  // A killed process runs no cleanup, so its lock file stays behind, which is checked next.
  first.kill();
  ASSERT_TRUE(finished(first));
  ASSERT_TRUE(QFileInfo::exists(SingleInstance::lockFilePath(dataFolder())));

  SingleInstance next(dataFolder());
  EXPECT_TRUE(next.acquire());
  EXPECT_TRUE(someoneListens());  // and it listens in place of the killed one
}

TEST_F(SingleInstanceTest, OneInstancePerDataFolder) {
  SingleInstance first(dataFolder());
  ASSERT_TRUE(first.acquire());
  QSignalSpy activations(&first, &SingleInstance::activationRequested);

  SingleInstance second(dataFolder());
  EXPECT_FALSE(second.acquire());
  EXPECT_TRUE(second.activateRunning(std::chrono::milliseconds(2000)));
  EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));

  // Another user's (another data folder's) instance is independent.
  QTemporaryDir otherUser;
  // Only the temporary folder exists here, not the subfolder named as data folder.
  SingleInstance other(otherUser.filePath(QStringLiteral("Corvanta")));
  EXPECT_TRUE(other.acquire());
  EXPECT_NE(SingleInstance::serverName(otherUser.filePath(QStringLiteral("Corvanta"))),
            SingleInstance::serverName(dataFolder()));
}

TEST_F(SingleInstanceTest, NoOneToAskWhenNothingRuns) {
  SingleInstance lone(dataFolder());
  EXPECT_FALSE(lone.activateRunning(std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace corvanta
