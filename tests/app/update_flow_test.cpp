// The update prompt and dialog end to end: the manifest and the installer come from a server on
// 127.0.0.1, the installer's signature is checked for real, and the launcher and the end of the
// process are the test's.

#include "platform/installer/installer.h"
#include "services/transfer/transfer_engine.h"
#include "services/transfer/transfer_state_codec.h"
#include "services/update/update_service.h"
#include "support/accessibility.h"
#include "support/app_fixture.h"
#include "support/http_test_server.h"
#include "support/signing_key.h"
#include "ui/update/update_dialog.h"
#include "ui/update/update_prompt.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using test::HttpTestReply;
using test::readFile;
using test::spin;
using test::waitUntil;

// Stands in for the step that would start the installer. It records the path and finishes at once
// without running anything, so `launched` tells a test whether the flow got that far and with
// which file.
class FakeLauncher final : public InstallerLauncher {
public:
  QStringList launched;
  QCoro::Task<void> launch(const QString& installerPath) override {
    launched << installerPath;
    co_return;
  }
};

// The one set of bytes that publishInstaller() signs and that the launch test compares with the
// file on disk. The signature check can pass only when the server sends exactly this.
const QByteArray installer = "#!/bin/sh\necho installing Corvanta 1.5.0\n";

// A test publishes its manifest and installer first and calls start() afterwards, because an
// ordinary start fetches the manifest by itself. The server, the download folder and the launcher
// outlive a closeApp(), so request counts and leftover folders carry over from one start to the
// next within a test.
class UpdateFlowTest : public test::AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(m_downloads.isValid());
    // Written before start(), so the app finds onboarding already seen when it reads its settings.
    writeSettings(R"({"hasSeenOnboarding":true})");
  }

  // Builds a new service on each call, while the launcher is shared and so records the launches of
  // all of them. Manifest versions are compared with 1.4.0: "1.5.0" and "2.0" open the dialog,
  // "1.4" does not. The temporary base puts the download folders where downloadFolders() can list
  // them.
  std::shared_ptr<UpdateService> service() {
    UpdateSettings settings;
    settings.manifestUrl = m_server.url("/version.json");
    settings.currentVersion = QStringLiteral("1.4.0");
    settings.publicKeyPem = m_key.publicKeyPem();
    settings.checkTimeLimit = 5s;
    settings.headerTimeLimit = 5s;
    settings.temporaryBase = m_downloads.path();
    return std::make_shared<UpdateService>(settings, nullptr, m_launcher);
  }

  // The manifest names the version and the installer's path on the server.
  void publishManifest(const QByteArray& version, const QByteArray& installerPath,
                       const QByteArray& notesMember = R"(,"notes":"Faster imports.\nFixes.")") {
    // The JSON is joined as text with no escaping, so `notesMember` has to bring its own leading
    // comma, or be empty to leave the member out. In the raw string of the default, \n stays two
    // characters, which the JSON parser turns into a line break.
    m_server.serve("/version.json",
                   {.headers = {{"Content-Type", "application/json"}},
                    .body = R"({"version":")" + version + R"(","download_url":")" +
                            m_server.url(installerPath).toUtf8() + '"' + notesMember + "}"});
  }

  // The installer and its signature.
  void publishInstaller(const QByteArray& path, HttpTestReply reply = {.body = installer}) {
    // The signature is made over `installer` whatever the reply sends. A reply with another body
    // therefore suits only tests whose download does not get as far as the signature check.
    m_server.serve(path, reply);
    m_server.serve(path + ".sig", {.body = m_key.signInstaller(installer)});
  }

  // Starts the app with the fakes, except for the update service, which is the real one talking to
  // the test server.
  void start(const QStringList& arguments = {QStringLiteral("corvanta")}) {
    ShellServices services = m_fakes.services(dataFolder());
    services.updateService = service();
    // Only records the status and returns, so the app lives on after its "end" and a second call
    // would show up as a second entry. The hook runs inside the call, which lets a test look at
    // the disk at that very moment.
    services.endProcess = [this](int status) {
      m_endStatuses << status;
      if (m_atEnd) {
        m_atEnd();
      }
    };
    const StartupOptions options = StartupOptions::read(arguments, dataFolder());
    m_app = std::make_unique<MyApp>(options, std::move(services));
    m_app->start();
    finishStartup();
  }

  // Searched for anew on each call: the dialog is destroyed when it closes, and the result is then
  // null. Tests that keep the pointer do so only while the dialog is open.
  UpdateDialog* dialog() { return window()->findChild<UpdateDialog*>(); }
  // Waits for visibility too, since a dialog that exists but is not shown yet could not take the
  // clicks that follow.
  bool dialogOpens() {
    return waitUntil([this] { return dialog() != nullptr && dialog()->isVisible(); });
  }
  QStringList downloadFolders() const {
    return QDir(m_downloads.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }

  test::HttpTestServer m_server;
  test::SigningKey m_key;
  QTemporaryDir m_downloads;
  std::shared_ptr<FakeLauncher> m_launcher = std::make_shared<FakeLauncher>();
  // One entry for each request to end the process; empty means that the app was left running.
  QList<int> m_endStatuses;
  // Optional; called from within endProcess, after the status has been recorded.
  std::function<void()> m_atEnd;
};

TEST_F(UpdateFlowTest, ANewerVersionOpensTheDialogThatOnlyLaterCloses) {
  publishManifest("1.5.0", "/setup.run");
  start();
  ASSERT_TRUE(dialogOpens());
  UpdateDialog* d = dialog();
  EXPECT_EQ(d->title(), QStringLiteral("Update available"));
  EXPECT_EQ(d->headline()->text(),
            QStringLiteral("Corvanta 1.5.0 is available (you’re on 1.4.0)."));
  EXPECT_TRUE(d->notesHeading()->isVisible());
  EXPECT_EQ(d->notesHeading()->text(), QStringLiteral("What’s new:"));
  EXPECT_EQ(d->notes()->text(), QStringLiteral("Faster imports.\nFixes."));
  EXPECT_FALSE(d->progressBar()->isVisible());
  EXPECT_FALSE(d->statusLine()->isVisible());
  EXPECT_FALSE(d->errorLine()->isVisible());
  EXPECT_EQ(d->laterButton()->text(), QStringLiteral("Later"));
  EXPECT_EQ(d->updateButton()->text(), QStringLiteral("Update now"));
  EXPECT_TRUE(d->laterButton()->isEnabled());
  EXPECT_TRUE(d->updateButton()->isEnabled());
  EXPECT_EQ(test::unnamedControls(d), QStringList());
  EXPECT_EQ(test::tabChain(d->laterButton()),
            (QList<QWidget*>{d->laterButton(), d->updateButton()}));

  // Neither a click outside nor Escape closes it.
  QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::keyClick(d->laterButton(), Qt::Key_Escape);
  // Gives a close that was wrongly set off time to take effect. Comparing the pointer then shows
  // that this is still the same dialog and not a new one.
  spin(50);
  ASSERT_EQ(dialog(), d);
  EXPECT_TRUE(d->isVisible());

  QTest::mouseClick(d->laterButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
  // Later must not cost a download: the installer was not asked for, and the app goes on.
  EXPECT_EQ(m_server.requestCount("/setup.run"), 0);
  EXPECT_TRUE(m_endStatuses.isEmpty());
}

TEST_F(UpdateFlowTest, NoDialogForTheSameVersionAndNoCheckAtASignInStart) {
  publishManifest("1.4", "/setup.run");
  start();
  // Waiting for the request first gives the next check its meaning: the manifest has been asked
  // for, and "1.4" counts as equal to 1.4.0 although its third part is absent.
  ASSERT_TRUE(waitUntil([this] { return m_server.requestCount("/version.json") == 1; }));
  spin(200);
  EXPECT_EQ(dialog(), nullptr);
  closeApp();

  // A newer version is on offer now, so a check at this start would both raise the count and open
  // the dialog. The count covers the whole test, and the 1 expected below is the request of the
  // first start.
  publishManifest("1.5.0", "/setup.run");
  start({QStringLiteral("corvanta"), QStringLiteral("--startup")});
  spin(300);
  EXPECT_EQ(m_server.requestCount("/version.json"), 1);  // none more
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(UpdateFlowTest, EveryStartRemovesWhatEarlierRunsLeftInTheUpdateFolder) {
  publishManifest("1.4", "/setup.run");
  // The folders are laid out again on each pass, because the pass before has removed them. The
  // empty string stands for a start without the extra argument.
  for (const QString& argument : {QStringLiteral("--startup"), QString()}) {
    SCOPED_TRACE(argument.isEmpty() ? "an ordinary start" : "a sign-in start");
    // A started installer's folder, and one of a run killed mid-download.
    test::writeFile(m_downloads.filePath(QStringLiteral("corvanta_update_Ab12Cd/setup.deb")), "x");
    test::writeFile(m_downloads.filePath(QStringLiteral("corvanta_update_Ab12Cd/setup.deb.sig")),
                    "x");
    test::writeFile(m_downloads.filePath(QStringLiteral("corvanta_update_Zz9/part.deb")), "x");
    // This name lacks the corvanta_update_ prefix, so the clean-up has to leave both the folder
    // and its file alone.
    test::writeFile(m_downloads.filePath(QStringLiteral("not-ours/keep")), "keep");
    QStringList arguments{QStringLiteral("corvanta")};
    if (!argument.isEmpty()) {
      arguments << argument;
    }
    start(arguments);
    // Polled, because the removal may still be going on when start() returns.
    EXPECT_TRUE(waitUntil([this] { return downloadFolders() == QStringList{"not-ours"}; }))
        << qPrintable(downloadFolders().join(u' '));
    EXPECT_EQ(readFile(m_downloads.filePath(QStringLiteral("not-ours/keep"))), "keep");
    closeApp();
  }
}

// The manifest announces 1000 bytes, while the reply generates 1LL << 40 bytes and gives no
// content length. The download can be cut off only by counting what arrives, as no header gives
// the excess away beforehand.
TEST_F(UpdateFlowTest, AnInstallerLongerThanTheManifestSaysFailsAndLeavesNothing) {
  m_server.serve("/version.json",
                 {.headers = {{"Content-Type", "application/json"}},
                  .body = R"({"version":"1.5.0","download_url":")" +
                          m_server.url("/setup.run").toUtf8() + R"(","size":1000})"});
  // A server that never stops sending.
  publishInstaller("/setup.run", {.generatedSize = 1LL << 40, .contentLength = false});
  start();
  ASSERT_TRUE(dialogOpens());
  QTest::mouseClick(dialog()->updateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return dialog()->errorLine()->isVisible(); }));
  EXPECT_EQ(dialog()->errorLine()->text(),
            QStringLiteral("Update failed: Download stopped: the server sends more than the 1000 "
                           "bytes the update announces"));
  // The part already received goes together with its folder, and the failure leads neither to a
  // launch nor to an end of the process.
  EXPECT_TRUE(downloadFolders().isEmpty());
  EXPECT_TRUE(m_launcher->launched.isEmpty());
  EXPECT_TRUE(m_endStatuses.isEmpty());
}

TEST_F(UpdateFlowTest, WhatsNewOnlyForNotesThatAreNotBlank) {
  // The doubled backslash puts the JSON escape \n into the text, so the parsed notes are 60 lines
  // of 7 characters, 420 in all. The array has to outlive `cases`, which holds a bare pointer into
  // it.
  const QByteArray longNotes = R"(,"notes":")" + QByteArray("A fix.\\n").repeated(60) + R"(")";
  const struct {
    const char* notesMember;
    bool shown;
  } cases[] = {
      {"", false},
      {R"(,"notes":null)", false},
      {R"(,"notes":"  \n\t ")", false},
      {R"(,"notes":" Faster.\n")", true},
      {longNotes.constData(), true},
  };
  // A plain widget takes the place of the app's window, so the prompt is tested without starting
  // the app. Its fixed size sets the bounds that the dialog's buttons must stay within.
  QWidget page;
  page.resize(800, 600);
  page.show();
  for (const auto& c : cases) {
    publishManifest("2.0", "/setup.run", c.notesMember);
    UpdatePrompt prompt(service());
    prompt.maybeShow(&page);
    ASSERT_TRUE(waitUntil([&page] { return page.findChild<UpdateDialog*>() != nullptr; }))
        << c.notesMember;
    UpdateDialog* d = page.findChild<UpdateDialog*>();
    EXPECT_EQ(d->notesHeading()->isVisible(), c.shown) << c.notesMember;
    EXPECT_EQ(d->notes()->isVisible(), c.shown) << c.notesMember;
    // Length tells the two shown cases apart: " Faster.\n" has 9 characters, the long notes 420.
    // The short one keeps its outer blanks, so blankness decides only whether notes appear and
    // does not trim them.
    if (c.shown && d->notes()->text().size() < 20) {
      EXPECT_EQ(d->notes()->text(), QStringLiteral(" Faster.\n"));  // as given
    }
    // Long notes scroll inside the dialog, whose buttons stay within the page.
    EXPECT_LE(d->notesScroll()->height(), UpdateDialog::notesMaxHeight);
    // The button's own position is relative to its parent, so its corner is mapped to the page
    // before the rectangles are compared.
    EXPECT_TRUE(page.rect().contains(
        QRect(d->laterButton()->mapTo(&page, QPoint(0, 0)), d->laterButton()->size())));
    if (c.shown && d->notes()->text().size() > 20) {
      // A maximum above 0 means that the text is taller than the view and really has to scroll.
      EXPECT_GT(d->notesScroll()->verticalScrollBar()->maximum(), 0);
    }
    QTest::mouseClick(d->laterButton(), Qt::LeftButton);
    // The old dialog must be gone before the next pass, or findChild() would return it and the new
    // case would be judged by the previous notes.
    ASSERT_TRUE(waitUntil([&page] { return page.findChild<UpdateDialog*>() == nullptr; }));
  }
}

TEST_F(UpdateFlowTest, A404ShowsTheFailureAndEnablesBothButtonsAgain) {
  publishManifest("1.5.0", "/missing.run");
  start();
  ASSERT_TRUE(dialogOpens());
  UpdateDialog* d = dialog();
  QTest::mouseClick(d->updateButton(), Qt::LeftButton);
  // Downloading: both buttons off, the bar running with no known progress.
  EXPECT_FALSE(d->laterButton()->isEnabled());
  // Checked straight after the click, without waiting: the buttons have to be off before control
  // returns to the event loop, or a second click could get in.
  EXPECT_FALSE(d->updateButton()->isEnabled());
  EXPECT_TRUE(d->progressBar()->isVisible());
  // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a share.
  EXPECT_EQ(d->progressBar()->maximum(), 0);
  EXPECT_EQ(d->statusLine()->text(), QStringLiteral("Downloading…"));

  ASSERT_TRUE(waitUntil([d] { return d->errorLine()->isVisible(); }));
  EXPECT_EQ(d->errorLine()->text(),
            QStringLiteral("Update failed: Exception: Download failed (404)"));
  // The colour is read from the palette role that QLabel draws its text with.
  EXPECT_EQ(d->errorLine()->palette().color(QPalette::WindowText),
            QColor::fromRgba(UpdateDialog::errorRed));
  EXPECT_TRUE(d->laterButton()->isEnabled());
  EXPECT_TRUE(d->updateButton()->isEnabled());
  EXPECT_FALSE(d->progressBar()->isVisible());
  EXPECT_FALSE(d->statusLine()->isVisible());
  EXPECT_TRUE(downloadFolders().isEmpty());

  // A second attempt starts clean: no error while it runs.
  QTest::mouseClick(d->updateButton(), Qt::LeftButton);
  // The old message has to go within the click itself, otherwise the wait on the next line would
  // be met at once by the first failure.
  EXPECT_FALSE(d->errorLine()->isVisible());
  ASSERT_TRUE(waitUntil([d] { return d->errorLine()->isVisible(); }));
  // One request for each click, so the retry really asked the server again.
  EXPECT_EQ(m_server.requestCount("/missing.run"), 2);
  EXPECT_TRUE(m_endStatuses.isEmpty());
  EXPECT_TRUE(m_launcher->launched.isEmpty());
}

// The installer itself downloads without trouble; only the request for its .sig finds nothing. A
// missing signature is thus treated like a wrong one: an error in the dialog, no launch, and the
// process keeps running.
TEST_F(UpdateFlowTest, AnUnsignedInstallerIsNotStartedAndTheAppCarriesOn) {
  publishManifest("1.5.0", "/setup.run");
  m_server.serve("/setup.run", {.body = installer});  // no signature beside it
  start();
  ASSERT_TRUE(dialogOpens());
  QTest::mouseClick(dialog()->updateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return dialog()->errorLine()->isVisible(); }));
  EXPECT_TRUE(dialog()->errorLine()->text().startsWith(
      QStringLiteral("Update failed: The installer's signature failed verification")));
  EXPECT_TRUE(m_launcher->launched.isEmpty());
  EXPECT_TRUE(m_endStatuses.isEmpty());
}

TEST_F(UpdateFlowTest, ProgressShowsAsAWholePercentAndTheDialogStaysWhileDownloading) {
  publishManifest("1.5.0", "/setup.run");
  // Half of a 1000-byte installer, then the server falls silent.
  publishInstaller("/setup.run", {.body = QByteArray(1000, 'x'), .sendOnly = 500});
  start();
  ASSERT_TRUE(dialogOpens());
  UpdateDialog* d = dialog();
  QTest::mouseClick(d->updateButton(), Qt::LeftButton);
  // The server stops at 500 of 1000 bytes and the download hangs there, so the progress stays at
  // 0.5 for all the checks below: "50%" in the text and half of the bar's maximum.
  ASSERT_TRUE(waitUntil([d] { return d->progress() > 0; }));
  EXPECT_EQ(d->statusLine()->text(), QStringLiteral("Downloading… 50%"));
  EXPECT_EQ(d->progressBar()->value() * 2, d->progressBar()->maximum());
  EXPECT_EQ(d->progressBar()->height(), UpdateDialog::progressBarHeight);

  // Four ways to disturb a running download: a click outside, Escape, and both buttons. None may
  // close the dialog, and the single request counted below shows that Update did not start a
  // second download.
  QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::keyClick(d, Qt::Key_Escape);
  QTest::mouseClick(d->laterButton(), Qt::LeftButton);
  QTest::mouseClick(d->updateButton(), Qt::LeftButton);
  spin(50);
  EXPECT_EQ(dialog(), d);
  EXPECT_TRUE(d->isDownloading());
  EXPECT_EQ(m_server.requestCount("/setup.run"), 1);
}

// Zero gives the text without a number, the same one that stands before any progress is known.
// 0.125 is exact in binary, so 12.5 is a true half and must become 13, where rounding to even
// would give 12; 99.4 goes down to 99, so 100% is not shown early.
TEST(UpdateDialogText, PercentRoundsHalvesAwayFromZero) {
  EXPECT_EQ(UpdateDialog::statusText(0), QStringLiteral("Downloading…"));
  EXPECT_EQ(UpdateDialog::statusText(0.05), QStringLiteral("Downloading… 5%"));
  EXPECT_EQ(UpdateDialog::statusText(0.125), QStringLiteral("Downloading… 13%"));
  EXPECT_EQ(UpdateDialog::statusText(0.994), QStringLiteral("Downloading… 99%"));
  EXPECT_EQ(UpdateDialog::statusText(1), QStringLiteral("Downloading… 100%"));
}

TEST_F(UpdateFlowTest, ASignedInstallerIsLaunchedAndTheProcessEndsOnceAfterThePendingSaves) {
  publishManifest("1.5.0", "/Corvanta-1.5.0.run");
  publishInstaller("/Corvanta-1.5.0.run");
  start();
  ASSERT_TRUE(dialogOpens());
  UpdateDialog* d = dialog();

  // What the files hold at the moment the process ends.
  std::optional<qsizetype> jobsOnDisk;
  // Optional, so that a hook that never ran can be told from one that found no jobs or default
  // settings.
  std::optional<AppSettings::Values> settingsOnDisk;
  // Reads the files inside endProcess, because a real end of the process would stop any save still
  // waiting. Reading them after the wait would also accept a save that came too late.
  m_atEnd = [&] {
    jobsOnDisk =
        transfer_state::decode(readFile(dataFolder() + "/transfer_state.json")).jobs.size();
    settingsOnDisk = AppSettings::parse(readFile(settingsPath()));
  };
  // A job whose save waits for its timer, and a settings change being written.
  m_app->engine().addJob(
      JobRequest{.source = m_root.filePath("card"), .destination = m_root.filePath("photos")},
      false);
  // Both changes are made just before the click, so that neither is sure to be on disk when the
  // update begins.
  shell().setStartMinimizedToTray(true);
  QTest::mouseClick(d->updateButton(), Qt::LeftButton);

  ASSERT_TRUE(waitUntil([this] { return !m_endStatuses.isEmpty(); }));
  EXPECT_EQ(m_endStatuses, QList<int>{0});
  ASSERT_EQ(m_launcher->launched.size(), 1);
  const QString launched = m_launcher->launched[0];
  EXPECT_TRUE(launched.endsWith(QStringLiteral("/Corvanta-1.5.0.run")));
  // The download gets a folder of its own under the temporary base, and the file keeps its name
  // from the URL. The file is still there after the launch, since the installer runs from it; a
  // later start clears the folder away.
  EXPECT_TRUE(launched.startsWith(m_downloads.path() + QStringLiteral("/corvanta_update_")));
  EXPECT_EQ(readFile(launched), installer);
  EXPECT_EQ(jobsOnDisk, 1);
  ASSERT_TRUE(settingsOnDisk);
  EXPECT_TRUE(settingsOnDisk->startMinimizedToTray);

  // The dialog is left as it is, at 100 %, and nothing ends the process a second time.
  spin(500);
  // The fake end returns, so the app had half a second in which it could have asked again.
  EXPECT_EQ(m_endStatuses, QList<int>{0});
  ASSERT_EQ(dialog(), d);
  EXPECT_EQ(d->statusLine()->text(), QStringLiteral("Downloading… 100%"));
  EXPECT_FALSE(d->updateButton()->isEnabled());
  EXPECT_FALSE(d->laterButton()->isEnabled());
}

// The reply's headers are held back for 300 ms, so the dialog is deleted before any progress or
// result can reach it. Every later report then finds its receiver gone.
TEST_F(UpdateFlowTest, ReportsAfterTheDialogHasGoneAreDropped) {
  publishManifest("1.5.0", "/setup.run");
  publishInstaller("/setup.run", {.body = installer, .headerDelayMs = 300});
  start();
  ASSERT_TRUE(dialogOpens());
  QTest::mouseClick(dialog()->updateButton(), Qt::LeftButton);
  delete dialog();  // gone with its page while the download runs
  // The download goes on to the end without touching the dialog; the installer has started, so
  // the process still ends.
  ASSERT_TRUE(waitUntil([this] { return !m_endStatuses.isEmpty(); }));
  EXPECT_EQ(m_endStatuses, QList<int>{0});
  EXPECT_EQ(m_launcher->launched.size(), 1);
}

}  // namespace
}  // namespace corvanta
