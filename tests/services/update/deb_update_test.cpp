// The Linux update from end to end on loopback: the manifest names a signed Debian package, which
// is downloaded, checked against its Ed25519 signature and handed to apt-get through pkexec,
// started by the real launcher program. A stand-in pkexec, first on the search path, records its
// arguments.
#include "services/update/update_service.h"

#include "platform/installer/installer.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/http_test_server.h"
#include "support/run_task.h"
#include "support/signing_key.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using namespace std::chrono_literals;

class DebUpdateTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    ASSERT_TRUE(QDir().mkpath(binFolder()));
    ASSERT_TRUE(QDir().mkpath(downloads()));
    // Each argument followed by a NUL byte, written whole before the file appears.
    test::writeFile(binFolder() + QStringLiteral("/pkexec"),
                    "#!/bin/sh\n"
                    "printf '%s\\0' \"$@\" > \"$0.record.tmp\"\n"
                    "mv \"$0.record.tmp\" \"$0.record\"\n");
    // Without the execute bit a search of PATH would pass over this script and could go on to a
    // real pkexec.
    ASSERT_TRUE(QFile::setPermissions(binFolder() + QStringLiteral("/pkexec"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The old PATH stays behind the new folder because the script still has to find mv through it.
    environment.set("PATH", QFile::encodeName(binFolder()) + ':' + qgetenv("PATH"));
  }

  QString binFolder() const { return temp.filePath(QStringLiteral("bin")); }
  QString downloads() const { return temp.filePath(QStringLiteral("downloads")); }
  // The script writes to "$0.record", and $0 is its own path, so the record lies beside it under
  // this name.
  QString record() const { return binFolder() + QStringLiteral("/pkexec.record"); }

  // The arguments the stand-in pkexec was started with; none when it was not started within the
  // time.
  std::optional<QStringList> recordedArguments(int withinMilliseconds) const {
    if (!test::waitUntil([this] { return QFileInfo::exists(record()); }, withinMilliseconds)) {
      return std::nullopt;
    }
    QStringList arguments;
    // The record "a\0b\0" splits into "a", "b" and an empty piece after the last NUL, which is
    // dropped below. An empty argument in the middle survives as an empty string.
    for (const QByteArray& argument : test::readFile(record()).split('\0')) {
      arguments << QString::fromUtf8(argument);
    }
    arguments.removeLast();  // after the last NUL
    return arguments;
  }

  // The downloads go under the test's own folder, so a test can tell where the package was put.
  // Reads the server's address at the time of the call.
  UpdateService service() const {
    UpdateSettings settings;
    settings.manifestUrl = server.url("/version.json");
    settings.currentVersion = QStringLiteral("1.0.0");
    settings.publicKeyPem = key.publicKeyPem();
    settings.checkTimeLimit = 5s;
    settings.headerTimeLimit = 5s;
    settings.temporaryBase = downloads();
    return UpdateService(settings, nullptr,
                         makeInstallerLauncher(QStringLiteral(CORVANTA_PROGRAMS_DIR)));
  }

  QTemporaryDir temp;
  test::Environment environment;
  test::HttpTestServer server;
  test::SigningKey key;
};

TEST_F(DebUpdateTest, ASignedPackageIsInstalledByAptGetThroughPkexec) {
  const QByteArray package = "!<arch>\ndebian-binary   the new version's package";
  server.serve("/version.json",
               {.headers = {{"Content-Type", "application/json"}},
                .body = R"({"version":"2.0.0","download_url":")" +
                        server.url("/releases/corvanta_2.0.0_amd64.deb").toUtf8() + R"("})"});
  server.serve("/releases/corvanta_2.0.0_amd64.deb", {.body = package});
  // The signature is looked for at the package's address with ".sig" added.
  server.serve("/releases/corvanta_2.0.0_amd64.deb.sig", {.body = key.signInstaller(package)});

  UpdateService updates = service();
  const std::optional<UpdateInfo> info = test::runTask(updates.checkForUpdate());
  ASSERT_TRUE(info && info->isUpdateAvailable());
  test::runTask(updates.downloadAndRunInstaller(info->downloadUrl(), {}));

  // The 20 seconds are an upper bound: the wait ends as soon as the record appears.
  const std::optional<QStringList> arguments = recordedArguments(20000);
  ASSERT_TRUE(arguments) << "pkexec was not started";
  ASSERT_EQ(arguments->size(), 5);
  // The folder's full name is not known beforehand, so the path is taken from the arguments and
  // its beginning and end are checked on their own below.
  const QString path = arguments->last();
  EXPECT_EQ(*arguments, (QStringList{QStringLiteral("apt-get"), QStringLiteral("install"),
                                     QStringLiteral("-y"), QStringLiteral("--reinstall"), path}));
  EXPECT_TRUE(path.startsWith(downloads() + QStringLiteral("/corvanta_update_")))
      << qPrintable(path);
  EXPECT_TRUE(path.endsWith(QStringLiteral("/corvanta_2.0.0_amd64.deb"))) << qPrintable(path);
  EXPECT_EQ(test::readFile(path), package);
}

TEST_F(DebUpdateTest, APackageWithABadSignatureIsNeverStarted) {
  const QByteArray package = "!<arch>\ndebian-binary   the new version's package";
  const test::SigningKey otherKey;
  struct Case {
    const char* name;
    QByteArray served;
    QByteArray signature;
  };
  const Case cases[] = {
      {"signed by another key", package, otherKey.signInstaller(package)},
      {"altered after signing", package + "!", key.signInstaller(package)},
  };
  int attempt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own address, "/0/..." and then "/1/...", so that no reply of one case can
    // serve the other.
    const QByteArray path = "/" + QByteArray::number(attempt++) + "/corvanta_2.0.0_amd64.deb";
    server.serve(path, {.body = c.served});
    server.serve(path + ".sig", {.body = c.signature});
    UpdateService updates = service();
    try {
      test::runTask(updates.downloadAndRunInstaller(server.url(path), {}));
      ADD_FAILURE() << "the package was accepted";
    } catch (const std::exception& error) {
      EXPECT_TRUE(QString::fromUtf8(error.what())
                      .startsWith(u"The installer's signature failed verification"))
          << error.what();
    }
  }
  // Checked once after both cases: a record left by either would be found. The half second gives a
  // wrongly started process time to write it.
  EXPECT_FALSE(recordedArguments(500)) << "pkexec was started";
}

}  // namespace
}  // namespace corvanta
