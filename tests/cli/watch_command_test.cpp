// corvanta-cli watch, run as a program. Cards on real volumes: tests/services/card_volume_test.cpp.

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(WatchCommand, RunsUntilSigtermAndEndsCleanly) {
  QProcess cli;
  cli.start(QStringLiteral(CORVANTA_CLI_PATH), {QStringLiteral("watch")});
  ASSERT_TRUE(cli.waitForStarted(30000));
  cli.setReadChannel(QProcess::StandardError);
  QByteArray errors;
  while (!errors.contains("Watching for camera cards") && cli.waitForReadyRead(30000)) {
    errors += cli.readAllStandardError();
  }
  ASSERT_TRUE(errors.contains("Watching for camera cards; press Ctrl-C to stop.")) << errors.data();
  cli.terminate();  // SIGTERM, as Ctrl-C's SIGINT takes the same road
  ASSERT_TRUE(cli.waitForFinished(30000));
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(cli.exitCode(), 0);
  // Nothing was inserted: no card line.
  EXPECT_EQ(cli.readAllStandardOutput(), QByteArray());
}

TEST(WatchCommand, RefusesArguments) {
  QProcess cli;
  cli.start(QStringLiteral(CORVANTA_CLI_PATH), {QStringLiteral("watch"), QStringLiteral("now")});
  ASSERT_TRUE(cli.waitForFinished(30000));
  EXPECT_EQ(cli.exitCode(), 2);
}

}  // namespace
}  // namespace corvanta
