/*
 * Drives UpdateService against a test HTTP server, from fetching the manifest to handing a
 * downloaded installer to a launcher. The fixture holds the temporary folder, server, signing key
 * and recording launcher of one test, and builds services whose settings point at them. When no
 * verifier is passed, the service checks signatures against the key in its settings; tests about
 * the download itself pass AcceptingVerifier instead. Failures arrive as exceptions, which
 * failureOf turns into text, and the folders left under the temporary base show whether a failed
 * download was cleaned up.
 */
#include "services/update/update_service.h"

#include "corvanta_version.h"
#include "platform/installer/installer.h"
#include "platform/operation_error.h"
#include "support/files.h"
#include "support/http_test_server.h"
#include "support/platform.h"
#include "support/run_task.h"
#include "support/signing_key.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's allocator interface: the bytes of live allocations.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(Q_OS_WIN)
#include <psapi.h>
#else
#include <malloc.h>
#endif

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using test::HttpTestReply;

// Starts nothing and notes the path it was given. The fixture and the services share one object,
// so the list grows over all downloads of a test, and a test that loops must clear it or count on
// it staying empty.
class FakeLauncher final : public InstallerLauncher {
public:
  QStringList launched;
  QCoro::Task<void> launch(const QString& installerPath) override {
    launched << installerPath;
    co_return;
  }
};

// Accepts every installer, for tests about what comes before the signature check.
class AcceptingVerifier final : public InstallerVerifier {
public:
  // Ending without an exception is what lets the service go on to the launcher, so no ".sig" has
  // to be served in tests that use this.
  QCoro::Task<void> verify(const QString& /*path*/, const QUrl& /*downloadUrl*/) override {
    co_return;
  }
};

// The content type matters to the result: the default makes the service read the body as UTF-8.
HttpTestReply json(const QByteArray& body, const QByteArray& contentType = "application/json") {
  return {.headers = {{"Content-Type", contentType}}, .body = body};
}

HttpTestReply withStatus(int status, const QByteArray& body = QByteArray()) {
  return {.status = status, .body = body};
}

// Runs the task to its end and gives the text of the exception it threw. An empty string stands
// for success, which is why tests compare with QString() when they expect none.
QString failureOf(QCoro::Task<void> task) {
  try {
    test::runTask(std::move(task));
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return QString();
}

// Bytes of heap in use right now (live allocations only, so that freed memory held back by the
// allocator or the sanitizer does not count).
qint64 heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer puts its own allocator in place of malloc, so the C library's figures would
  // not describe this heap.
  return qint64(__sanitizer_get_current_allocated_bytes());
#elif defined(Q_OS_WIN)
  PROCESS_MEMORY_COUNTERS_EX counters{};
  // The size tells Windows which version of the structure it is filling. PrivateUsage exists only
  // in the extended one, hence the cast of the pointer and the size passed with it.
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof counters);
  return qint64(counters.PrivateUsage);
#else
  const struct mallinfo2 info = mallinfo2();
  // glibc counts blocks inside its arenas and large blocks mapped on their own separately. With
  // the first figure alone, a big download buffer would go unseen.
  return qint64(info.uordblks + info.hblkhd);
#endif
}

class UpdateServiceTest : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running, so no test works with a folder that was
  // never made.
  void SetUp() override { ASSERT_TRUE(temp.isValid()); }

  // The public key belongs to the key that publish() signs with, so what publish() serves passes
  // the real check. Downloads go below temp, where downloadFolders() looks. Tests that need
  // another limit or address change their own copy.
  UpdateSettings settings() const {
    UpdateSettings settings;
    settings.manifestUrl = server.url("/version.json");
    settings.currentVersion = QStringLiteral("1.0.0");
    settings.publicKeyPem = key.publicKeyPem();
    settings.checkTimeLimit = 5s;
    settings.headerTimeLimit = 5s;
    settings.temporaryBase = temp.path();
    return settings;
  }

  // Without a verifier the service checks the signature itself, using the public key from
  // settings().
  UpdateService service(std::shared_ptr<InstallerVerifier> verifier = nullptr) const {
    return UpdateService(settings(), std::move(verifier), launcher);
  }

  // Each call uses a new service, so a table of replies can be run through it with nothing
  // remembered from the row before.
  std::optional<UpdateInfo> check(const HttpTestReply& reply) {
    server.serve("/version.json", reply);
    UpdateService updates = service();
    return test::runTask(updates.checkForUpdate());
  }

  // Serves an installer at the path and its signature at the path + ".sig".
  void publish(const QByteArray& path, const QByteArray& installer) {
    server.serve(path, {.body = installer});
    server.serve(path + ".sig", {.body = key.signInstaller(installer)});
  }

  // Lists every folder directly under temp, whatever its name. Since temp starts out empty, an
  // empty list after a download means that nothing was left behind; a test that makes folders of
  // its own there would find them listed too.
  QStringList downloadFolders() const {
    return QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }

  QTemporaryDir temp;
  test::HttpTestServer server;
  test::SigningKey key;
  std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
};

// ---------------------------------------------------------------------------------------------
// The manifest check

TEST_F(UpdateServiceTest, ANewerManifestGivesUpdateInformation) {
  const auto info = check(json(
      R"({"version":"1.2.10","download_url":" https://h/setup.exe ","notes":" What's new\n"})"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->currentVersion(), u"1.0.0");
  EXPECT_EQ(info->latestVersion(), u"1.2.10");
  EXPECT_EQ(info->downloadUrl(), u"https://h/setup.exe");
  EXPECT_EQ(info->notes(), QStringLiteral(" What's new\n"));
  EXPECT_TRUE(info->isUpdateAvailable());
  // One check makes one request for the manifest.
  EXPECT_EQ(server.requestCount("/version.json"), 1);
}

// "1.0" equals the current "1.0.0" because a missing part counts as 0. Information is still
// returned, so a caller has to ask isUpdateAvailable() and not just whether there is a result.
TEST_F(UpdateServiceTest, TheSameVersionIsNoUpdate) {
  const auto info = check(json(R"({"version":"1.0","download_url":"https://h/s.exe"})"));
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->isUpdateAvailable());
}

TEST_F(UpdateServiceTest, TheVersionNumberTwoIsTakenAsText) {
  const auto info = check(json(R"({"version":2,"download_url":"https://h/s.exe"})"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->latestVersion(), u"2");
  EXPECT_TRUE(info->isUpdateAvailable());
}

// The 404 and 500 replies carry a manifest that would be accepted with status 200, so the status
// alone must turn them down. An exception would escape from check() and fail the test, which is
// how the "no error" half is covered.
TEST_F(UpdateServiceTest, NoUsableManifestGivesNoneAndNoError) {
  const QByteArray newer = R"({"version":"9.0","download_url":"https://h/s.exe"})";
  const std::pair<const char*, HttpTestReply> cases[] = {
      {"204", withStatus(204)},
      {"304", withStatus(304)},
      {"404", withStatus(404, newer)},
      {"500", withStatus(500, newer)},
      {"a top-level array", json("[" + newer + "]")},
      {"not JSON", json("<html>Update server</html>")},
      {"download_url missing", json(R"({"version":"9.0"})")},
      {"download_url null", json(R"({"version":"9.0","download_url":null})")},
      {"download_url blank", json(R"({"version":"9.0","download_url":" \t "})")},
      {"version blank", json(R"({"version":"","download_url":"https://h/s.exe"})")},
      {"a body broken off", {.body = newer, .sendOnly = 10, .closeAfterSendOnly = true}},
  };
  for (const auto& [name, reply] : cases) {
    EXPECT_FALSE(check(reply)) << name;
  }
}

// The second case sends its headers and ten bytes and then falls silent, so the limit has to cover
// the body as well as the wait for headers.
TEST_F(UpdateServiceTest, NoAnswerWithinTheTimeLimitGivesNone) {
  UpdateSettings quick = settings();
  quick.checkTimeLimit = 200ms;
  const QByteArray newer = R"({"version":"9.0","download_url":"https://h/s.exe"})";
  const std::pair<const char*, HttpTestReply> cases[] = {
      {"no headers", {.body = newer, .headerDelayMs = 30000}},
      {"a body that never ends", {.body = newer, .sendOnly = 10}},
  };
  for (const auto& [name, reply] : cases) {
    server.serve("/version.json", reply);
    UpdateService updates(quick, nullptr, launcher);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(test::runTask(updates.checkForUpdate())) << name;
    // Loose enough for a slow machine, yet below the 30 seconds the server holds back its headers,
    // so a check that simply waited for the server would fail.
    EXPECT_LT(elapsed.elapsed(), 20000) << name;
  }
}

TEST_F(UpdateServiceTest, UnreachableOrUnusableAddressesGiveNone) {
  QTcpServer closed;
  // Port 0 lets the system pick a free port. The address is built before close(), because a closed
  // server reports port 0; afterwards nothing listens there and a connection is refused.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QString refused =
      QStringLiteral("http://127.0.0.1:%1/version.json").arg(closed.serverPort());
  closed.close();
  for (const QString& address :
       {refused, QStringLiteral("not a url"), QStringLiteral("file:///etc/hostname"), QString()}) {
    UpdateSettings unusable = settings();
    unusable.manifestUrl = address;
    UpdateService updates(unusable, nullptr, launcher);
    EXPECT_FALSE(test::runTask(updates.checkForUpdate())) << qPrintable(address);
  }
}

// Shows that the Content-Type of the response reaches the decoder: the same bytes give different
// notes depending on the header.
TEST_F(UpdateServiceTest, TheBodyIsDecodedByTheResponsesCharset) {
  const QByteArray manifest =
      "{\"version\":\"2\",\"download_url\":\"u\",\"notes\":\"caf\xC3\xA9\"}";
  EXPECT_EQ(check(json(manifest, "application/json"))->notes(), QStringLiteral("café"));
  EXPECT_EQ(check(json(manifest, "text/plain"))->notes(), QStringLiteral("cafÃ©"));
  EXPECT_EQ(check(json(manifest, "application/json; charset=x-unknown"))->notes(),
            QStringLiteral("cafÃ©"));
  EXPECT_EQ(check({.body = manifest})->notes(), QStringLiteral("cafÃ©"));  // no Content-Type
}

TEST_F(UpdateServiceTest, DefaultSettingsTakeTheEnvironmentsManifestAddress) {
  const QByteArray saved = qgetenv("CORVANTA_UPDATE_URL");
  // A value set on the developer's machine would replace the built-in address that is checked
  // next.
  qunsetenv("CORVANTA_UPDATE_URL");
  const UpdateSettings builtIn = UpdateSettings::defaults();
  const QUrl builtInUrl(builtIn.manifestUrl);
  EXPECT_EQ(builtInUrl.scheme(), u"https");
#ifdef Q_OS_WIN
  EXPECT_EQ(builtInUrl.path(), u"/version.json");
#else
  EXPECT_EQ(builtInUrl.path(), u"/linux/version.json");
#endif
  // What follows a plus sign is left out of the version that is compared, so "1.4.0+7" would
  // become "1.4.0".
  EXPECT_EQ(builtIn.currentVersion, QString::fromUtf8(CORVANTA_VERSION).section(u'+', 0, 0));
  EXPECT_FALSE(builtIn.currentVersion.isEmpty());
  EXPECT_TRUE(builtIn.publicKeyPem.startsWith("-----BEGIN PUBLIC KEY-----"));
  EXPECT_EQ(builtIn.checkTimeLimit, 10s);
  EXPECT_EQ(builtIn.headerTimeLimit, 30s);
  EXPECT_EQ(builtIn.maxDownloadBytes, 2LL * 1024 * 1024 * 1024);

  qputenv("CORVANTA_UPDATE_URL", server.url("/version.json").toUtf8());
  EXPECT_EQ(UpdateSettings::defaults().manifestUrl, server.url("/version.json"));
  // The environment belongs to the whole process, so tests that run later would see the changed
  // address. A null value means that the variable was not set at all, and it is then removed
  // instead of being set to nothing.
  if (saved.isNull()) {
    qunsetenv("CORVANTA_UPDATE_URL");
  } else {
    qputenv("CORVANTA_UPDATE_URL", saved);
  }
}

// ---------------------------------------------------------------------------------------------
// The installer download

TEST_F(UpdateServiceTest, DownloadsChunkByChunkIntoANewFolderThenVerifiesAndLaunchesOnce) {
  // The 17 extra bytes make the size 3145745, not a multiple of a usual buffer size, so the end of
  // the body does not fall on a chunk boundary.
  const QByteArray installer = test::generatedBody(0, 3 * 1024 * 1024 + 17);
  publish("/releases/corvanta-2.0-setup.exe", installer);
  UpdateService updates = service();
  std::vector<double> fractions;
  bool everyChunkOnDisk = true;
  auto onProgress = [&](double fraction) {
    fractions.push_back(fraction);
    // Each reported chunk is already in the file: nothing waits in memory for a later write.
    const QStringList folders = downloadFolders();
    // value(0) gives an empty string when there is no folder yet, where an index would be out of
    // range; the count below then turns the flag false.
    const QString file =
        temp.path() + u'/' + folders.value(0) + QStringLiteral("/corvanta-2.0-setup.exe");
    // Turns the fraction back into a number of bytes. After 65536 bytes the fraction is 65536 /
    // 3145745, and the product rounds to 65536 again, which must be the size of the file at that
    // moment. Once false, the flag stays false.
    everyChunkOnDisk = everyChunkOnDisk && folders.size() == 1 &&
                       QFileInfo(file).size() == std::llround(fraction * installer.size());
  };
  const QString failure = failureOf(
      updates.downloadAndRunInstaller(server.url("/releases/corvanta-2.0-setup.exe"), onProgress));
  ASSERT_EQ(failure, QString());

  const QStringList folders = downloadFolders();
  ASSERT_EQ(folders.size(), 1);
  EXPECT_TRUE(folders[0].startsWith(u"corvanta_update_")) << qPrintable(folders[0]);
  const QString path = temp.path() + u'/' + folders[0] + QStringLiteral("/corvanta-2.0-setup.exe");
  EXPECT_EQ(launcher->launched, QStringList{path});
  EXPECT_EQ(test::readFile(path), installer);

  EXPECT_TRUE(everyChunkOnDisk);
  ASSERT_GE(fractions.size(), 3u);  // several chunks, then the final 1
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_GT(fractions.front(), 0.0);
  // The last chunk already brings the fraction to 1, and one more report of 1 follows at the end,
  // so the last two entries are equal.
  EXPECT_DOUBLE_EQ(fractions[fractions.size() - 2], 1.0);
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
  EXPECT_EQ(server.requestCount("/releases/corvanta-2.0-setup.exe.sig"), 1);
}

TEST_F(UpdateServiceTest, WithoutALengthEveryChunkReportsFivePercentThenOne) {
  const QByteArray installer = test::generatedBody(0, 2 * 1024 * 1024);
  publish("/setup.exe", installer);
  // Replaces the installer that publish() put there with the same bytes sent without a
  // Content-Length. The signature served by publish() stays and is still needed, since this
  // service checks it.
  server.serve("/setup.exe", {.body = installer, .contentLength = false});
  UpdateService updates = service();
  std::vector<double> fractions;
  auto onProgress = [&](double fraction) { fractions.push_back(fraction); };
  ASSERT_EQ(failureOf(updates.downloadAndRunInstaller(server.url("/setup.exe"), onProgress)),
            QString());
  ASSERT_GE(fractions.size(), 2u);
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
  fractions.pop_back();
  for (const double fraction : fractions) {
    EXPECT_DOUBLE_EQ(fraction, 0.05);
  }
  EXPECT_EQ(launcher->launched.size(), 1);
}

TEST_F(UpdateServiceTest, ARedirectIsFollowedToTheInstaller) {
  publish("/files/setup.exe", "MZ moved");
  server.serve("/latest/setup.exe",
               {.status = 302, .headers = {{"Location", server.url("/files/setup.exe").toUtf8()}}});
  // The signature lies beside the target and not beside the address asked for. Accepting
  // everything keeps this test to the redirect alone.
  UpdateService updates = service(std::make_shared<AcceptingVerifier>());
  ASSERT_EQ(failureOf(updates.downloadAndRunInstaller(server.url("/latest/setup.exe"), {})),
            QString());
  ASSERT_EQ(launcher->launched.size(), 1);
  EXPECT_EQ(test::readFile(launcher->launched[0]), "MZ moved");
}

// 204 is a success in HTTP but carries no installer, so it fails like the others. Progress is
// never reported for such a reply, and no folder is there afterwards.
TEST_F(UpdateServiceTest, AStatusOtherThan200FailsWithoutCreatingAFolder) {
  server.serve("/gone.exe", withStatus(404, "not here"));
  server.serve("/broken.exe", withStatus(500, "oops"));
  server.serve("/empty.exe", withStatus(204));
  UpdateService updates = service();
  int reports = 0;
  auto onProgress = [&](double) { ++reports; };
  EXPECT_EQ(failureOf(updates.downloadAndRunInstaller(server.url("/gone.exe"), onProgress)),
            QStringLiteral("Exception: Download failed (404)"));
  EXPECT_EQ(failureOf(updates.downloadAndRunInstaller(server.url("/broken.exe"), onProgress)),
            QStringLiteral("Exception: Download failed (500)"));
  EXPECT_EQ(failureOf(updates.downloadAndRunInstaller(server.url("/empty.exe"), onProgress)),
            QStringLiteral("Exception: Download failed (204)"));
  EXPECT_EQ(downloadFolders(), QStringList());
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(launcher->launched.isEmpty());
}

TEST_F(UpdateServiceTest, HeadersLaterThanTheTimeLimitFailWithTheTimeOut) {
  UpdateSettings quick = settings();
  quick.headerTimeLimit = 200ms;
  server.serve("/slow.exe", {.body = "MZ", .headerDelayMs = 30000});
  UpdateService updates(quick, nullptr, launcher);
  QElapsedTimer elapsed;
  elapsed.start();
  const QString failure = failureOf(updates.downloadAndRunInstaller(server.url("/slow.exe"), {}));
  EXPECT_LT(elapsed.elapsed(), 20000);
  // The message gives the limit in seconds, so 200 ms reads as 0.2.
  EXPECT_TRUE(failure.startsWith(u"Timed out after 0.2 seconds")) << qPrintable(failure);
  EXPECT_EQ(downloadFolders(), QStringList());
  EXPECT_TRUE(launcher->launched.isEmpty());
}

TEST_F(UpdateServiceTest, BadAddressesAndBrokenBodiesFailWithTheirOwnDescription) {
  UpdateService updates = service();
  // The last two are well-formed addresses, refused for their scheme: a download address must not
  // reach a local file or another protocol.
  for (const QString& address : {QStringLiteral("not a url"), QStringLiteral("file:///bin/sh"),
                                 QStringLiteral("ftp://127.0.0.1/setup.exe")}) {
    const QString failure = failureOf(updates.downloadAndRunInstaller(address, {}));
    EXPECT_TRUE(failure.startsWith(u"Invalid download address")) << qPrintable(failure);
  }
  EXPECT_EQ(downloadFolders(), QStringList());

  // A body broken off after its headers: the partial file goes with its folder.
  server.serve("/cut.exe",
               {.body = QByteArray(100000, 'x'), .sendOnly = 1000, .closeAfterSendOnly = true});
  const QString failure = failureOf(updates.downloadAndRunInstaller(server.url("/cut.exe"), {}));
  EXPECT_FALSE(failure.isEmpty());
  // A message about the signature would mean that a file cut short had got as far as the check,
  // and would hide the real cause from the user.
  EXPECT_FALSE(failure.contains(u"signature")) << qPrintable(failure);
  EXPECT_EQ(downloadFolders(), QStringList());
  EXPECT_TRUE(launcher->launched.isEmpty());
}

TEST_F(UpdateServiceTest, AnInstallerWithoutAValidSignatureIsNeverLaunched) {
  const QByteArray installer = "MZ the real installer";
  const test::SigningKey otherKey;
  struct Case {
    const char* name;
    QByteArray served;
    std::optional<QByteArray> signature;  // none: no signature published
  };
  const Case cases[] = {
      {"unsigned", installer, std::nullopt},
      {"signed by another key", installer, otherKey.signInstaller(installer)},
      {"altered after signing", installer + "!", key.signInstaller(installer)},
      {"a signature of the wrong size", installer, key.signInstaller(installer).left(32)},
      {"a signature of the bytes, not the digest", installer, key.signDigest(installer)},
  };
  int attempts = 0;
  for (const Case& c : cases) {
    // A path for each case keeps a signature served for one from being found by another, which the
    // unsigned case depends on.
    const QByteArray path = "/case" + QByteArray::number(attempts++) + "/setup.exe";
    server.serve(path, {.body = c.served});
    if (c.signature) {
      // Left out for the unsigned case, so the request for its signature finds nothing to accept.
      server.serve(path + ".sig", {.body = *c.signature});
    }
    UpdateService updates = service();
    const QString failure = failureOf(updates.downloadAndRunInstaller(server.url(path), {}));
    EXPECT_TRUE(failure.startsWith(u"The installer's signature failed verification"))
        << c.name << ": " << qPrintable(failure);
    EXPECT_TRUE(launcher->launched.isEmpty()) << c.name;
  }
  // An installer that failed its check is removed with its folder.
  EXPECT_EQ(downloadFolders(), QStringList());
}

// The name is decoded before it is cut at slashes and backslashes, so "..%2F..%2Fevil.exe" becomes
// "../../evil.exe" and then "evil.exe". A name with nothing usable left, such as one of dots
// alone, is replaced by "corvanta-setup.exe", and the query plays no part.
TEST_F(UpdateServiceTest, TheFileNameComesFromTheAddressAndStaysInTheNewFolder) {
  server.serveOthers({.body = "MZ"});
  const std::pair<const char*, const char*> cases[] = {
      {"/dl/setup.exe", "setup.exe"},
      {"/dl/", "corvanta-setup.exe"},
      {"/dl/..%2F..%2Fevil.exe", "evil.exe"},
      {"/dl/a%5C..%5Cb.exe", "b.exe"},
      {"/dl/%2E%2E%2E", "corvanta-setup.exe"},
      {"/dl/x%3Cy%3E%7C%3F.exe", "xy.exe"},
      {"/dl/new%20setup.exe?token=1", "new setup.exe"},
  };
  for (const auto& [path, name] : cases) {
    // The launcher is shared by the loop, so the count of 1 and the first entry below would
    // otherwise belong to an earlier address.
    launcher->launched.clear();
    UpdateService updates = service(std::make_shared<AcceptingVerifier>());
    ASSERT_EQ(failureOf(updates.downloadAndRunInstaller(server.url(path), {})), QString()) << path;
    ASSERT_EQ(launcher->launched.size(), 1) << path;
    const QFileInfo launched(launcher->launched[0]);
    EXPECT_EQ(launched.fileName(), QString::fromUtf8(name)) << path;
    // Two steps up from the file must be temp itself, which proves that the file lies exactly one
    // folder below it and that no part of the address moved it elsewhere.
    EXPECT_EQ(QFileInfo(launched.absolutePath()).absolutePath(),
              QFileInfo(temp.path()).absoluteFilePath())
        << path;
    EXPECT_TRUE(launched.absolutePath().section(u'/', -1).startsWith(u"corvanta_update_"));
    EXPECT_EQ(QDir(launched.absolutePath()).entryList(QDir::Files),
              QStringList{QString::fromUtf8(name)});
  }
}

TEST_F(UpdateServiceTest, ATemporaryFolderWithASpaceAndAQuoteReachesTheLauncherWhole) {
  // Holds a space, quotes, a dollar sign, a semicolon and backticks, which a shell would split or
  // expand.
  const QString base = temp.path() + QStringLiteral("/it’s a 'temp' $dir;`x`");
  ASSERT_TRUE(QDir().mkpath(base));
  UpdateSettings quirky = settings();
  quirky.temporaryBase = base;
  publish("/setup.exe", "MZ installer");
  UpdateService updates(quirky, nullptr, launcher);
  ASSERT_EQ(failureOf(updates.downloadAndRunInstaller(server.url("/setup.exe"), {})), QString());
  ASSERT_EQ(launcher->launched.size(), 1);
  const QString path = launcher->launched[0];
  EXPECT_TRUE(path.startsWith(base + QStringLiteral("/corvanta_update_"))) << qPrintable(path);
  EXPECT_EQ(test::readFile(path), "MZ installer");
  // pkexecStart must pass the path on as one argument without added quoting, since quotes would
  // become part of the file name.
  EXPECT_EQ(pkexecStart(QStringLiteral("/launcher"), path).arguments.last(), path);
}

// A size from the manifest is both a ceiling and an exact demand: one byte fewer fails as well.
// The general limit applies when the manifest gives no size. Each failure has its own text,
// compared in full.
TEST_F(UpdateServiceTest, ADownloadPastItsLimitStopsThereFailsAndLeavesNothing) {
  constexpr qint64 endless = 1LL << 40;  // a server that does not stop
  struct Case {
    const char* name;
    HttpTestReply reply;
    std::optional<qint64> manifestSize;
    // Becomes maxDownloadBytes. Where a manifest size is given as well, that size is the limit
    // expected to act.
    qint64 defaultLimit;
    const char* failure;
  };
  const Case cases[] = {
      {"past the manifest's size",
       {.generatedSize = endless, .contentLength = false},
       1'000'000,
       maxInstallerBytes,
       "Download stopped: the server sends more than the 1000000 bytes the update announces"},
      {"past the bound without a size",
       {.generatedSize = endless, .contentLength = false},
       std::nullopt,
       3'000'000,
       "Download stopped: the server sends more than 3000000 bytes, the most an installer may "
       "hold"},
      {"announced past the manifest's size",
       {.generatedSize = 2'000'000},
       1'000'000,
       maxInstallerBytes,
       "Download stopped: the server sends more than the 1000000 bytes the update announces"},
      {"shorter than the manifest's size",
       {.generatedSize = 999'999},
       1'000'000,
       maxInstallerBytes,
       "Download failed: 999999 bytes came, not the 1000000 bytes the update announces"},
  };
  int attempt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray path = "/" + QByteArray::number(attempt++) + "/setup.exe";
    server.serve(path, c.reply);
    UpdateSettings bounded = settings();
    bounded.maxDownloadBytes = c.defaultLimit;
    UpdateService updates(bounded, std::make_shared<AcceptingVerifier>(), launcher);
    // The limit that should apply: 1000000 where the manifest gives that size, otherwise the
    // general 3000000.
    const qint64 limit = c.manifestSize.value_or(c.defaultLimit);
    // A second name for the download, made at its first chunk, keeps what the file held last
    // after its folder has gone: never a byte past the limit.
    const QString seen = temp.filePath(QStringLiteral("seen"));
    // Without this the link from the previous case would still exist, no new one would be made,
    // and the size check would look at the wrong file.
    QFile::remove(seen);
    auto onProgress = [&](double) {
      for (const QString& folder : downloadFolders()) {
        const QString file = temp.path() + u'/' + folder + QStringLiteral("/setup.exe");
        if (!QFileInfo::exists(seen)) {
          // A hard link is a second name for the same data, so it keeps growing with the download
          // and outlives the removal of the folder. It is a plain file in temp, so
          // downloadFolders() does not list it.
          test::hardLink(file, seen);
        }
      }
    };
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(
        failureOf(updates.downloadAndRunInstaller(server.url(path), onProgress, c.manifestSize)),
        QString::fromUtf8(c.failure));
    EXPECT_LT(elapsed.elapsed(), 20000);
    // A case that fails before its first report has no such file, and QFileInfo gives 0 for the
    // size of a missing file, which fits the limit too.
    EXPECT_LE(QFileInfo(seen).size(), limit);
    EXPECT_EQ(downloadFolders(), QStringList());
    EXPECT_TRUE(launcher->launched.isEmpty());
  }

  // Exactly the manifest's size is the installer.
  server.serve("/exact/setup.exe", {.generatedSize = 1'000'000, .contentLength = false});
  // The limit itself is allowed: a stream without a Content-Length that ends at exactly 1000000
  // bytes is launched.
  UpdateService updates = service(std::make_shared<AcceptingVerifier>());
  ASSERT_EQ(failureOf(updates.downloadAndRunInstaller(server.url("/exact/setup.exe"), {},
                                                      qint64(1'000'000))),
            QString());
  ASSERT_EQ(launcher->launched.size(), 1);
  EXPECT_EQ(QFileInfo(launcher->launched[0]).size(), 1'000'000);
}

// The installer is properly signed, so the failure comes from the last step. A folder whose
// installer did start stays, because the running installer needs its file; here nothing uses it
// and it goes.
TEST_F(UpdateServiceTest, AnInstallerThatCannotBeStartedIsRemoved) {
  class FailingLauncher final : public InstallerLauncher {
  public:
    QCoro::Task<void> launch(const QString& /*installerPath*/) override {
      throw OperationError(QStringLiteral("Could not start pkexec"));
      // Never reached, but its presence makes the function a coroutine. The exception is then kept
      // in the task and comes out when the task is awaited, as it would from a launcher that does
      // real work.
      co_return;
    }
  };
  publish("/setup.exe", "MZ installer");
  UpdateService updates(settings(), nullptr, std::make_shared<FailingLauncher>());
  EXPECT_EQ(failureOf(updates.downloadAndRunInstaller(server.url("/setup.exe"), {})),
            QStringLiteral("Could not start pkexec"));
  EXPECT_EQ(downloadFolders(), QStringList());
}

TEST_F(UpdateServiceTest, LeftoverDownloadsOfThisUserGoAndNothingElse) {
  // An earlier run's download (a started installer, or a run killed mid-download).
  test::writeFile(temp.filePath(QStringLiteral("corvanta_update_aB3xYz/setup.deb")), "left");
  test::writeFile(temp.filePath(QStringLiteral("corvanta_update_aB3xYz/setup.deb.sig")), "sig");
  test::writeFile(temp.filePath(QStringLiteral("corvanta_update_q1/deep/er/file")), "left");
  // What is not a download folder of this program's stays, and a link is never followed.
  test::writeFile(temp.filePath(QStringLiteral("elsewhere/keep.deb")), "keep");
  test::writeFile(temp.filePath(QStringLiteral("corvanta_update_file")), "keep");
  test::writeFile(temp.filePath(QStringLiteral("my_corvanta_update_x/keep")), "keep");
  // The link has the name of a download folder and points at one that must survive. Following it
  // would delete keep.deb, and removing the link itself would show in the list below.
  ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("elsewhere")),
                          temp.filePath(QStringLiteral("corvanta_update_link"))));

  UpdateService updates = service();
  // Counts folders and not files: the first holds two files and the second a nested tree, which
  // makes 2.
  EXPECT_EQ(test::runTask(updates.removeLeftoverDownloads()), 2);
  EXPECT_EQ(
      QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
      (QStringList{QStringLiteral("corvanta_update_file"), QStringLiteral("corvanta_update_link"),
                   QStringLiteral("elsewhere"), QStringLiteral("my_corvanta_update_x")}));
  EXPECT_EQ(test::readFile(temp.filePath(QStringLiteral("elsewhere/keep.deb"))), "keep");
  // A second run finds nothing more, so the entries left in place are not counted as removed.
  EXPECT_EQ(test::runTask(updates.removeLeftoverDownloads()), 0);

  // A folder that does not exist is nothing to clean.
  UpdateSettings missing = settings();
  missing.temporaryBase = temp.filePath(QStringLiteral("missing"));
  UpdateService none(missing, nullptr, launcher);
  EXPECT_EQ(test::runTask(none.removeLeftoverDownloads()), 0);
}

// Samples the heap at each progress report and compares the highest value with the one before the
// download. A service that gathered the body in memory would show a growth near 200 MiB.
TEST_F(UpdateServiceTest, A200MegabyteDownloadKeepsMemoryFlat) {
  constexpr qint64 size = 200LL * 1024 * 1024;
  server.serve("/big.exe", {.generatedSize = size});
  UpdateService updates = service(std::make_shared<AcceptingVerifier>());
  const qint64 before = heapInUse();
  qint64 peak = before;
  int reports = 0;
  auto onProgress = [&](double) {
    peak = std::max(peak, heapInUse());
    ++reports;
  };
  ASSERT_EQ(failureOf(updates.downloadAndRunInstaller(server.url("/big.exe"), onProgress)),
            QString());
  ASSERT_EQ(launcher->launched.size(), 1);
  EXPECT_EQ(QFileInfo(launcher->launched[0]).size(), size);
  // Makes sure the peak was sampled often enough: with more than 100 reports over 200 MiB, they
  // lie less than 2 MiB apart on average.
  EXPECT_GT(reports, 100);
  // The client's buffer and a chunk or two in flight, far from the download's size.
  EXPECT_LT(peak - before, 32LL * 1024 * 1024) << "peak growth " << (peak - before);
  // Frees the 200 MiB on disk at once; the rest of temp goes with the fixture.
  QFile::remove(launcher->launched[0]);
}

// ---------------------------------------------------------------------------------------------
// File names from the address

TEST(UpdateServiceNamesTest, FileNameFromUrl) {
  // No value means that the address yields no usable name, and the download then takes its default
  // one. The last segment is decoded, cut after its last slash or backslash, and stripped of
  // control characters and those that Windows forbids in names: "se%3Ct%3Eu%3A%22p%7C%3F%2A.exe"
  // ends as "setup.exe". What is then empty, blank or made of dots gives none, while a leading dot
  // and inner spaces stay. An empty last segment, as in "/dl//", does not fall back to the one
  // before it.
  const std::pair<const char*, std::optional<QString>> cases[] = {
      {"https://h/dl/setup.exe", QStringLiteral("setup.exe")},
      {"https://h/dl/setup.exe?x=1#part", QStringLiteral("setup.exe")},
      {"https://h/dl/", std::nullopt},
      {"https://h/", std::nullopt},
      {"https://h", std::nullopt},
      {"https://h/dl//", std::nullopt},
      {"https://h/dl/a%2Fb.exe", QStringLiteral("b.exe")},
      {"https://h/dl/a%5Cb.exe", QStringLiteral("b.exe")},
      {"https://h/dl/..%2F..%2F..%2Fetc%2Fcron.d%2Fx", QStringLiteral("x")},
      {"https://h/dl/a%2F", std::nullopt},
      {"https://h/dl/..", std::nullopt},
      {"https://h/dl/%2E%2E", std::nullopt},
      {"https://h/dl/....", std::nullopt},
      {"https://h/dl/%20%09%20", std::nullopt},
      {"https://h/dl/se%3Ct%3Eu%3A%22p%7C%3F%2A.exe", QStringLiteral("setup.exe")},
      {"https://h/dl/a%00b%01c%1F.exe", QStringLiteral("abc.exe")},
      {"https://h/dl/%3F%2A", std::nullopt},
      {"https://h/dl/my%20setup%20.exe", QStringLiteral("my setup .exe")},
      {"https://h/dl/%E2%80%99s.exe", QStringLiteral("’s.exe")},
      {"https://h/dl/.setup", QStringLiteral(".setup")},
      {"http://[::1", std::nullopt},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(UpdateService::fileNameFromUrl(QString::fromUtf8(address)), expected) << address;
  }
}

}  // namespace
}  // namespace corvanta
