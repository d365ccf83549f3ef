// The application's ordered end: a quit writes what changed in its last moments (a cancelled job,
// a settings change, a preset), stops the card watcher and removes the tray after that, and only
// then lets the window go; quitting from the real tray's menu removes the tray only after the
// menu's signal has returned.

#include "app/tray/system_tray.h"
#include "services/cards/sd_card_watcher.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "services/transfer/transfer_state_codec.h"
#include "support/app_fixture.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace corvanta {
namespace {

using test::readFile;
using test::spin;
using test::waitUntil;

// A data file that is a named pipe: its reader waits until the test writes the content, which it
// does at the latest when it goes, so that no reader is left waiting.
class HeldFile {
public:
  HeldFile(const QString& path, QByteArray content) : m_path(path), m_content(std::move(content)) {
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
#ifdef Q_OS_UNIX
    m_made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    release();
  }

  bool made() const {
    return m_made;
  }
  // Hands the content to the reader waiting; without one, nothing is written.
  void release() {
    if (!m_made) {
      return;
    }
    m_made = false;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, m_content.constData(), size_t(m_content.size())), m_content.size());
      ::close(fd);
    }
#endif
  }

private:
  QString m_path;
  QByteArray m_content;
  bool m_made = false;
};

class ShutdownTest : public test::AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    writeSettings(R"({"hasSeenOnboarding":true})");
  }

  void start() {
    startApp();
    finishStartup();
    ASSERT_TRUE(waitUntil([this] { return m_app->presets().isLoaded() && engine().isLoaded(); }));
  }

  TransferEngine& engine() { return m_app->engine(); }
  QString statePath() const { return dataFolder() + QStringLiteral("/transfer_state.json"); }
  QList<TransferJob> jobsOnDisk() const {
    return transfer_state::decode(readFile(statePath())).jobs;
  }

  // A job waiting in the queue, already in the state file.
  QString addSavedJob() {
    const QString id =
        engine().addJob(JobRequest{.source = m_root.filePath(QStringLiteral("card")),
                                   .destination = m_root.filePath(QStringLiteral("photos")),
                                   .duplicateAction = DuplicateAction::overwrite},
                        false);
    EXPECT_TRUE(waitUntil([this] { return jobsOnDisk().size() == 1; }));
    return id;
  }

  bool windowGone() {
    return waitUntil([this] { return window() == nullptr; }, 5000);
  }

  // The app built with its window kept hidden, so that its start-up runs on the first turn, and
  // with one of its data files held (the start-up options are read before it is).
  void buildHidden(std::optional<HeldFile>& held, const QString& path, const QByteArray& content) {
    const StartupOptions options = StartupOptions::read({QStringLiteral("corvanta")}, dataFolder());
    held.emplace(path, content);
    ASSERT_TRUE(held->made());
    m_app = std::make_unique<MyApp>(options, m_fakes.services(dataFolder()));
    shell();
  }
};

TEST_F(ShutdownTest, AQuitDuringTheStartupsSettingsReadWaitsForItAndStartsNothingAfter) {
#ifndef Q_OS_UNIX
  GTEST_SKIP() << "a data file held unread needs a named pipe in its folder, which Windows has not";
#endif
  std::optional<HeldFile> settingsFile;
  buildHidden(settingsFile, settingsPath(), R"({"hasSeenOnboarding":true})");
  spin(100);  // the start-up is reading the settings
  EXPECT_FALSE(shell().settingsLoaded());
  m_app->shutdown();
  spin(300);
  EXPECT_NE(window(), nullptr);  // the shutdown waits for the read
  settingsFile->release();
  ASSERT_TRUE(windowGone());
  EXPECT_FALSE(m_fakes.tray->shown);
}

TEST_F(ShutdownTest, AQuitBeforeTheStartupRunsAwaitsThePresetsFirstLoadAndStartsNothing) {
#ifndef Q_OS_UNIX
  GTEST_SKIP() << "a data file held unread needs a named pipe in its folder, which Windows has not";
#endif
  // The presets' first load ends with a write of the file: the quit waits for both.
  const QString presetsPath = PresetStore::defaultFilePath();
  std::optional<HeldFile> presetsFile;
  buildHidden(presetsFile, presetsPath, QByteArray());
  m_app->shutdown();  // before the start-up's turn
  spin(300);
  const bool waited = window() != nullptr;  // the presets are still being read
  EXPECT_TRUE(waited);
  if (waited) {
    // The start-up is left out: nothing read, no tray, no watcher.
    EXPECT_FALSE(shell().settingsLoaded());
    EXPECT_FALSE(shell().cardWatcher().isActive());
  }
  presetsFile->release();
  ASSERT_TRUE(windowGone());
  EXPECT_FALSE(m_fakes.tray->shown);
  ASSERT_TRUE(QFileInfo(presetsPath).isFile());  // written, no longer the pipe
  EXPECT_FALSE(PresetStore::readFile(presetsPath).presets.isEmpty());
}

TEST_F(ShutdownTest, ASecondCallerOfShutdownReturnsOnlyOnceTheFirstHasEnded) {
  start();
  shell().shutdown();
  test::runTask(shell().shutdown());
  EXPECT_TRUE(m_fakes.tray->removed);
  m_app->shutdown();
  test::runTask(m_app->shutdown());
  EXPECT_EQ(window(), nullptr);
}

TEST_F(ShutdownTest, AJobCancelledJustBeforeAQuitStaysCancelledAtTheNextStart) {
  start();
  const QString id = addSavedJob();
  ASSERT_EQ(jobsOnDisk()[0].status, TransferStatus::queued);
  // Cancelled, then "Quit" at once: well within the engine's coalescing of saves.
  engine().cancelJob(id);
  m_fakes.liveTray->click(QStringLiteral("quit"));
  ASSERT_TRUE(windowGone());

  const QList<TransferJob> onDisk = jobsOnDisk();
  ASSERT_EQ(onDisk.size(), 1);
  EXPECT_EQ(onDisk[0].id, id);
  EXPECT_EQ(onDisk[0].status, TransferStatus::cancelled);

  // The next start finds it cancelled and runs nothing.
  closeApp();
  start();
  ASSERT_EQ(engine().jobs().size(), 1);
  EXPECT_EQ(engine().jobs()[0]->status, TransferStatus::cancelled);
  EXPECT_FALSE(engine().isRunnerActive());
}

TEST_F(ShutdownTest, TheTrayGoesAfterTheSavesAndTheWindowAfterTheTray) {
  start();
  QStringList order;
  bool watcherStoppedFirst = false;
  QObject::connect(&engine(), &TransferEngine::closed, [&] { order << "engine"; });
  QObject::connect(&m_app->presets(), &PresetStore::savesFinished, [&] { order << "presets"; });
  QObject::connect(shell().findChild<AppSettings*>(), &AppSettings::savesFinished,
                   [&] { order << "settings"; });
  // A switch flipped as the engine ends: its save is still running when the stores are awaited.
  QObject::connect(&engine(), &TransferEngine::closed, [&] { shell().setSdImportFullCard(true); });
  m_fakes.onTrayRemoved = [&] {
    order << "tray";
    watcherStoppedFirst = !shell().cardWatcher().isActive();
  };
  QObject::connect(window(), &QObject::destroyed, [&] { order << "window"; });

  // A job cancelled, a settings change and a preset selection, all being written as "Quit" comes.
  const QString id = addSavedJob();
  engine().cancelJob(id);
  shell().setStartMinimizedToTray(true);
  QString other;
  for (const TransferPreset& preset : m_app->presets().presets()) {
    if (preset.id() != m_app->presets().selectedPresetId()) {
      other = preset.id();
    }
  }
  ASSERT_FALSE(other.isEmpty());
  m_app->presets().selectPreset(other);
  ASSERT_TRUE(m_app->presets().isSaving());
  m_fakes.liveTray->click(QStringLiteral("quit"));
  EXPECT_TRUE(shell().isQuitting());
  ASSERT_TRUE(windowGone());

  // The saves may end in either order, but all before the tray goes; the window goes last.
  ASSERT_TRUE(order.contains("engine"));
  ASSERT_TRUE(order.contains("presets"));
  EXPECT_GT(order.indexOf("tray"), order.indexOf("engine"));
  EXPECT_GT(order.indexOf("tray"), order.lastIndexOf("presets"));
  EXPECT_GT(order.indexOf("tray"), order.lastIndexOf("settings"));
  EXPECT_EQ(order.mid(order.indexOf("tray")), (QStringList{"tray", "window"}));
  EXPECT_TRUE(watcherStoppedFirst);
  EXPECT_EQ(jobsOnDisk()[0].status, TransferStatus::cancelled);
  const auto settings = AppSettings::parse(readFile(settingsPath()));
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->startMinimizedToTray);
  EXPECT_TRUE(settings->sdImportFullCard);
  EXPECT_EQ(PresetStore::readFile(m_app->presets().filePath()).selectedPresetId, other);
}

TEST_F(ShutdownTest, QuitFromTheRealTrayMenuRemovesTheTrayOnlyAfterTheMenuReturned) {
  // The system's own tray and its menu, on the offscreen platform (which shows no tray icon: the
  // menu's action is triggered as the menu would).
  const struct {
    const char* name;
    bool fromOpenMenu;  // Return on the highlighted "Quit" of the open menu, else the action alone
  } ways[] = {{"Return in the open menu", true}, {"the action triggered", false}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ShellServices services = m_fakes.services(dataFolder());
    services.makeTray = [] { return Tray::createSystemTray(); };
    m_app = std::make_unique<MyApp>(
        StartupOptions::read({QStringLiteral("corvanta")}, dataFolder()), std::move(services));
    m_app->start();
    finishStartup();
    auto* tray = qobject_cast<SystemTray*>(shell().tray());
    ASSERT_NE(tray, nullptr);
    QAction* quit = nullptr;
    for (QAction* action : tray->menu()->actions()) {
      if (action->data().toString() == QStringLiteral("quit")) {
        quit = action;
      }
    }
    ASSERT_NE(quit, nullptr);
    ASSERT_EQ(quit->text(), QStringLiteral("Quit"));

    // Nothing left to write: the engine has written its jobs and stopped, the stores are idle.
    // Nothing then holds the shutdown up, and only the deferral keeps the tray alive.
    ASSERT_TRUE(waitUntil([this] { return engine().isLoaded() && m_app->presets().isLoaded(); }));
    test::runTask(engine().close());
    ASSERT_FALSE(m_app->presets().isSaving());

    // Connected after the tray's own handler, so it runs once that has returned.
    const QPointer<Tray> alive(tray);
    bool trayAliveAfterItsHandler = false;
    QObject::connect(quit, &QAction::triggered,
                     [&] { trayAliveAfterItsHandler = !alive.isNull(); });
    if (way.fromOpenMenu) {
      QMenu* menu = tray->menu();
      menu->popup(QPoint(40, 40));
      ASSERT_TRUE(waitUntil([menu] { return menu->isVisible(); }));
      menu->setActiveAction(quit);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      quit->trigger();
    }
    EXPECT_TRUE(trayAliveAfterItsHandler);
    EXPECT_FALSE(alive.isNull());  // the menu's event has returned with its tray still there
    EXPECT_TRUE(shell().isQuitting());

    ASSERT_TRUE(windowGone());
    EXPECT_TRUE(alive.isNull());
    closeApp();
  }
}

}  // namespace
}  // namespace corvanta
