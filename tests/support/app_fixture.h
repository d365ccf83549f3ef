#pragma once

#include "app/app_shell.h"
#include "app/my_app.h"
#include "app/startup_options.h"
#include "platform/fs/io_pool.h"
#include "services/settings/app_settings.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/run_task.h"
#include "support/shell_fakes.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace corvanta::test {

// The desktop app in a fresh application data folder, with the tray, the dialogs and the sign-in
// registration answered by fakes.
class AppFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    m_environment.set("APPDATA", m_root.path().toUtf8());
  }
  void TearDown() override { closeApp(); }

  // Ends the app as a quit does (the ordered shutdown), then destroys it.
  void closeApp() {
    if (m_app) {
      runTask(m_app->shutdown());
      // What the app started on the I/O pool without awaiting it (a look at the mounted cards, at
      // the command line's imports) ends while the app is still there, as in a process that
      // lives on: a task cut off by the test's end would be reported as a leak.
      for (int turn = 0; turn < 3; ++turn) {
        waitUntil([] { return ioPool().activeThreadCount() == 0; });
        spin(20);
      }
      m_app.reset();
    }
  }

  QString dataFolder() const { return appSettingsDir(); }
  QString settingsPath() const { return dataFolder() + QStringLiteral("/app_settings.json"); }
  void writeSettings(const QByteArray& json) { writeFile(settingsPath(), json); }

  // Reads the start-up values as the entry does and starts the app.
  MyApp& startApp(const QStringList& arguments = {QStringLiteral("corvanta")}) {
    const StartupOptions options = StartupOptions::read(arguments, dataFolder());
    m_app = std::make_unique<MyApp>(options, m_fakes.services(dataFolder()));
    m_app->start();
    return *m_app;
  }

  // Starts the app as a returning user does (the welcome tutorial seen) and runs its start-up to
  // the end.
  void startSeenApp() {
    writeSettings(R"({"hasSeenOnboarding":true})");
    startApp();
    finishStartup();
  }

  AppShell& shell() { return *m_app->shell(); }
  QWidget* window() { return m_app->window(); }

  // Runs the event loop until the start-up continuation has finished.
  void finishStartup() {
    ASSERT_TRUE(waitUntil([this] { return shell().startupContinuationDone(); }));
  }

  QTemporaryDir m_root;
  Environment m_environment;
  FakeServices m_fakes;
  std::unique_ptr<MyApp> m_app;
};

}  // namespace corvanta::test
