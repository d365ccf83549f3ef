/*
 * Checks the switch that starts the program at sign-in against the registration behind it: a
 * desktop entry in a temporary folder, or on Windows a Run key reached through a fake reg program.
 * Both branches hold tests of the same names, so the two kinds of registration must behave alike.
 * An operation is a task that the test runs to its end before comparing the switch, the number of
 * changed signals and the registration.
 */
#include "services/settings/sign_in_setting.h"

#include "support/desktop_entry.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include "support/fake_reg.h"
#endif

namespace corvanta {
namespace {

using test::readFile;
using test::runTask;
using test::writeFile;

#ifndef Q_OS_WIN

// The service over the platform's real registration, kept in a temporary XDG config folder.
class SignInSettingTest : public ::testing::Test {
protected:
  // m_service already exists when this runs, so the tests rely on the config folder being looked
  // up during an operation and not at construction.
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    m_env.set("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath("config")));
    QObject::connect(&m_service, &SignInSetting::changed, [this] { ++m_changes; });
  }
  QString entryPath() const { return m_root.filePath("config/autostart/Corvanta.desktop"); }
  // Leaves no autostart folder that can be found.
  void hideTheFolder() {
    // Both have to go: without XDG_CONFIG_HOME, the XDG rules fall back to .config under HOME.
    m_env.unset("XDG_CONFIG_HOME");
    m_env.unset("HOME");
  }

  QTemporaryDir m_root;
  test::Environment m_env;
  // Declared after the folder and the environment, so it is destroyed before them.
  SignInSetting m_service;
  int m_changes = 0;
};

TEST_F(SignInSettingTest, LoadReadsWhetherTheRegistrationExists) {
  runTask(m_service.loadStartupSettings());
  EXPECT_FALSE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 0);

  // Only the entry's existence counts, not its content. The first load found what the switch
  // already said and so sent no signal; this one does.
  writeFile(entryPath(), "made by hand");
  runTask(m_service.loadStartupSettings());
  EXPECT_TRUE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 1);
}

TEST_F(SignInSettingTest, SwitchingOnRegistersTheRunningExecutableAndOffRemovesIt) {
  runTask(m_service.setLaunchOnStartup(true));
  EXPECT_TRUE(m_service.launchOnStartup());
  const std::optional<QString> exec = test::desktopEntryValue(readFile(entryPath()), "Exec");
  ASSERT_TRUE(exec.has_value());
  // Splitting the Exec value back into arguments shows that the program's path survives the
  // quoting.
  EXPECT_EQ(test::readExecValue(*exec),
            (QStringList{QCoreApplication::applicationFilePath(), "--startup"}));

  runTask(m_service.setLaunchOnStartup(false));
  EXPECT_FALSE(m_service.launchOnStartup());
  EXPECT_FALSE(QFile::exists(entryPath()));
  // Reads the state back from the registration. It agrees with the switch, so the count stays at
  // two: once on, once off.
  runTask(m_service.loadStartupSettings());
  EXPECT_FALSE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 2);
}

TEST_F(SignInSettingTest, AFailedAddLeavesTheSwitchOffAndReportsTheReason) {
  // A file in the place of the autostart folder keeps the entry from being written.
  writeFile(m_root.filePath("config/autostart"), "a file where the folder should be");
  try {
    runTask(m_service.setLaunchOnStartup(true));
    // Reached only if no exception came out of the task.
    ADD_FAILURE() << "the add did not fail";
  } catch (const std::exception& error) {
    EXPECT_TRUE(QString::fromUtf8(error.what()).contains("autostart")) << error.what();
  }
  EXPECT_FALSE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 0);
}

TEST_F(SignInSettingTest, AFailedRemovalStillTurnsTheSwitchOff) {
  runTask(m_service.setLaunchOnStartup(true));
  // A folder with content in the entry's place cannot be removed.
  QFile::remove(entryPath());
  // The entry's path becomes a folder holding a file. The failed removal must not throw, and the
  // switch goes off although something is still there.
  writeFile(entryPath() + "/keep", "x");
  runTask(m_service.setLaunchOnStartup(false));
  EXPECT_FALSE(m_service.launchOnStartup());
}

// Not being able to ask is different from finding no registration: the switch keeps its last known
// state for a load and for switching off. The single change comes from switching on.
TEST_F(SignInSettingTest, WhenTheRegistrationCannotBeReachedNothingChanges) {
  runTask(m_service.setLaunchOnStartup(true));
  hideTheFolder();
  runTask(m_service.loadStartupSettings());
  EXPECT_TRUE(m_service.launchOnStartup());
  runTask(m_service.setLaunchOnStartup(false));
  EXPECT_TRUE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 1);
}

TEST_F(SignInSettingTest, AnOperationOutlivingItsOwnerDoesNoHarm) {
  auto service = std::make_unique<SignInSetting>();
  QCoro::Task<void> pending = service->setLaunchOnStartup(true);
  service.reset();
  // The task must finish the registration without touching the service, which is already
  // destroyed.
  runTask(std::move(pending));
  EXPECT_TRUE(QFile::exists(entryPath()));
}

#else

const QString runKey = QStringLiteral(R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)");
// The calls are compared argument by argument, so order matters here. In the removal, /f keeps reg
// from asking for confirmation.
const QStringList query{"query", runKey, "/v", "Corvanta"};
const QStringList removal{"delete", runKey, "/v", "Corvanta", "/f"};

// The service over the Run key, handled by a stand-in for reg.exe that records its calls.
class SignInSettingTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_reg.isReady());
    QObject::connect(&m_service, &SignInSetting::changed, [this] { ++m_changes; });
  }
  // The path is quoted because it may contain spaces, and the argument stays outside the quotes,
  // as in "C:\My Apps\a.exe" --startup.
  static QString runningData() {
    return '"' + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + "\" --startup";
  }

  test::FakeReg m_reg;
  SignInSetting m_service{SignInRegistration::createRunKey(m_reg.program())};
  int m_changes = 0;
};

TEST_F(SignInSettingTest, LoadReadsWhetherTheRegistrationExists) {
  runTask(m_service.loadStartupSettings());
  EXPECT_FALSE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 0);

  m_reg.setValue("made by hand");
  runTask(m_service.loadStartupSettings());
  EXPECT_TRUE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 1);
  // Each load asks exactly once, whether or not the value exists.
  EXPECT_EQ(m_reg.calls(), (QList<QStringList>{query, query}));
}

TEST_F(SignInSettingTest, SwitchingOnRegistersTheRunningExecutableAndOffRemovesIt) {
  runTask(m_service.setLaunchOnStartup(true));
  EXPECT_TRUE(m_service.launchOnStartup());
  EXPECT_EQ(m_reg.value(), runningData());
  const QStringList add{"add", runKey, "/v", "Corvanta", "/t", "REG_SZ", "/d", runningData(), "/f"};
  // Switching on adds the value straight away, without a query before it.
  EXPECT_EQ(m_reg.calls(), QList<QStringList>{add});

  // Clears the record so that the list below holds only the removal and the reload's query.
  m_reg.forgetCalls();
  runTask(m_service.setLaunchOnStartup(false));
  EXPECT_FALSE(m_service.launchOnStartup());
  EXPECT_EQ(m_reg.value(), std::nullopt);
  runTask(m_service.loadStartupSettings());
  EXPECT_FALSE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 2);
  EXPECT_EQ(m_reg.calls(), (QList<QStringList>{removal, query}));
}

TEST_F(SignInSettingTest, AFailedAddLeavesTheSwitchOffAndReportsTheReason) {
  m_reg.refuse("add", "ERROR: Access is denied.\r\n");
  try {
    runTask(m_service.setLaunchOnStartup(true));
    ADD_FAILURE() << "the add did not fail";
  } catch (const std::exception& error) {
    // The reason is the command's own message without its trailing line break.
    EXPECT_STREQ(error.what(), "ERROR: Access is denied.");
  }
  EXPECT_FALSE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 0);
}

TEST_F(SignInSettingTest, AFailedRemovalStillTurnsTheSwitchOff) {
  runTask(m_service.setLaunchOnStartup(true));
  m_reg.refuse("delete", "ERROR: Access is denied.");
  runTask(m_service.setLaunchOnStartup(false));
  EXPECT_FALSE(m_service.launchOnStartup());
  // Call 0 was the add, so call 1 shows that the removal was really tried.
  EXPECT_EQ(m_reg.calls().value(1), removal);
}

TEST_F(SignInSettingTest, WhenTheRegistrationCannotBeReachedNothingChanges) {
  runTask(m_service.setLaunchOnStartup(true));
  m_reg.remove();
  runTask(m_service.loadStartupSettings());
  EXPECT_TRUE(m_service.launchOnStartup());
  runTask(m_service.setLaunchOnStartup(false));
  EXPECT_TRUE(m_service.launchOnStartup());
  EXPECT_EQ(m_changes, 1);
}

TEST_F(SignInSettingTest, AnOperationOutlivingItsOwnerDoesNoHarm) {
  auto service = std::make_unique<SignInSetting>(SignInRegistration::createRunKey(m_reg.program()));
  QCoro::Task<void> pending = service->setLaunchOnStartup(true);
  service.reset();
  runTask(std::move(pending));
  // The value is written in full although the service went before its task was run to the end.
  EXPECT_EQ(m_reg.value(), runningData());
}

#endif

}  // namespace
}  // namespace corvanta
