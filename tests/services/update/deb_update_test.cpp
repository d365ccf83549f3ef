// The Linux update from end to end on loopback: the manifest names a signed Debian package, which
// is downloaded, checked against its Ed25519 signature and handed to the root side of the real
// launcher program through pkexec. A stand-in pkexec, first on the search path, records its
// arguments, waits while the test plays the part of a process that swaps the download during the
// password prompt, and then runs its command as the test's user; the launcher's root side makes
// its private folder under the test's folder and trusts the test's key there (seams pkexec never
// passes on). A stand-in apt-get records what it was asked to install and what that file held.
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
    for (const QString& folder : {binFolder(), downloads(), privateBase()}) {
      ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Each argument followed by a NUL byte, written whole before the file appears; then, once the
    // test says go, the command itself, and its exit status.
    QByteArray pkexec =
        "#!/bin/sh\n"
        "printf '%s\\0' \"$@\" > \"$0.record.tmp\"\n"
        "mv \"$0.record.tmp\" \"$0.record\"\n";
    pkexec += "i=0\nwhile [ ! -e '" + QFile::encodeName(goFile()) +
              "' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done\n";
    pkexec +=
        "\"$@\"\n"
        "echo $? > \"$0.status.tmp\"\n"
        "mv \"$0.status.tmp\" \"$0.status\"\n";
    writeProgram(QStringLiteral("pkexec"), pkexec);
    writeProgram(QStringLiteral("apt-get"),
                 "#!/bin/sh\n"
                 "for last; do :; done\n"
                 "cp \"$last\" \"$0.installed\"\n"
                 "printf '%s\\0' \"$@\" > \"$0.record\"\n");
    environment.set("PATH", QFile::encodeName(binFolder()) + ':' + qgetenv("PATH"));
    environment.set("CORVANTA_INSTALLER_PUBLIC_KEY", key.publicKeyPem());
    environment.set("CORVANTA_INSTALLER_PRIVATE_BASE", QFile::encodeName(privateBase()));
  }

  void writeProgram(const QString& name, const QByteArray& script) const {
    const QString path = test::writeFile(binFolder() + u'/' + name, script);
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  QString binFolder() const { return temp.filePath(QStringLiteral("bin")); }
  QString downloads() const { return temp.filePath(QStringLiteral("downloads")); }
  QString privateBase() const { return temp.filePath(QStringLiteral("private")); }
  QString goFile() const { return temp.filePath(QStringLiteral("go")); }
  QString record() const { return binFolder() + QStringLiteral("/pkexec.record"); }
  QString aptRecord() const { return binFolder() + QStringLiteral("/apt-get.record"); }

  // The arguments a stand-in was started with; none when it was not started within the time.
  static std::optional<QStringList> recordedArguments(const QString& record,
                                                      int withinMilliseconds) {
    if (!test::waitUntil([&record] { return QFileInfo::exists(record); }, withinMilliseconds)) {
      return std::nullopt;
    }
    QStringList arguments;
    for (const QByteArray& argument : test::readFile(record).split('\0')) {
      arguments << QString::fromUtf8(argument);
    }
    arguments.removeLast();  // after the last NUL
    return arguments;
  }
  std::optional<QStringList> recordedArguments(int withinMilliseconds) const {
    return recordedArguments(record(), withinMilliseconds);
  }

  // The exit status of the command pkexec ran; none when it did not end within the time.
  std::optional<int> rootSideStatus() const {
    const QString status = binFolder() + QStringLiteral("/pkexec.status");
    if (!test::waitUntil([&status] { return QFileInfo::exists(status); }, 30000)) {
      return std::nullopt;
    }
    return test::readFile(status).trimmed().toInt();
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

TEST_F(DebUpdateTest, TheRootSideInstallsItsOwnCheckedCopyAndRefusesOneSwappedAfterTheCheck) {
  const QByteArray package = "!<arch>\ndebian-binary   the new version's package";
  const QByteArray swapped = "!<arch>\ndebian-binary   a package of somebody else's";
  server.serve("/version.json",
               {.headers = {{"Content-Type", "application/json"}},
                .body = R"({"version":"2.0.0","download_url":")" +
                        server.url("/releases/corvanta_2.0.0_amd64.deb").toUtf8() + R"("})"});
  server.serve("/releases/corvanta_2.0.0_amd64.deb", {.body = package});
  server.serve("/releases/corvanta_2.0.0_amd64.deb.sig", {.body = key.signInstaller(package)});

  for (const bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped during the password prompt" : "as downloaded");
    for (const QString& file : QDir(binFolder()).entryList({QStringLiteral("*.*")}, QDir::Files)) {
      QFile::remove(binFolder() + u'/' + file);
    }
    QFile::remove(goFile());

    UpdateService updates = service();
    const std::optional<UpdateInfo> info = test::runTask(updates.checkForUpdate());
    ASSERT_TRUE(info && info->isUpdateAvailable());
    test::runTask(updates.downloadAndRunInstaller(info->downloadUrl(), {}));

    // pkexec runs the launcher's root side on the download in the user's folder.
    const std::optional<QStringList> arguments = recordedArguments(20000);
    ASSERT_TRUE(arguments) << "pkexec was not started";
    ASSERT_EQ(arguments->size(), 3);
    const QString path = arguments->last();
    EXPECT_EQ(*arguments, (QStringList{QStringLiteral(CORVANTA_PROGRAMS_DIR) + u'/' +
                                           QString::fromLatin1(installerLauncherProgram),
                                       QStringLiteral("--install"), path}));
    EXPECT_TRUE(path.startsWith(downloads() + QStringLiteral("/corvanta_update_")))
        << qPrintable(path);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/corvanta_2.0.0_amd64.deb"))) << qPrintable(path);
    EXPECT_EQ(test::readFile(path), package);
    if (swap) {
      // A process of the same user, after the application's check.
      test::writeFile(path, swapped);
    }
    test::writeFile(goFile(), "");

    const std::optional<int> status = rootSideStatus();
    ASSERT_TRUE(status) << "the root side did not end";
    if (swap) {
      EXPECT_EQ(*status, 3);
      EXPECT_FALSE(QFileInfo::exists(aptRecord())) << "apt-get was started";
    } else {
      EXPECT_EQ(*status, 0);
      const std::optional<QStringList> apt = recordedArguments(aptRecord(), 0);
      ASSERT_TRUE(apt) << "apt-get was not started";
      ASSERT_EQ(apt->size(), 4);
      EXPECT_EQ(apt->mid(0, 3), (QStringList{QStringLiteral("install"), QStringLiteral("-y"),
                                             QStringLiteral("--reinstall")}));
      EXPECT_TRUE(apt->last().startsWith(privateBase() + QStringLiteral("/corvanta-update-")))
          << qPrintable(apt->last());
      EXPECT_EQ(test::readFile(binFolder() + QStringLiteral("/apt-get.installed")), package);
    }
    EXPECT_EQ(QDir(privateBase()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
  }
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
