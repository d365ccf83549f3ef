#include "platform/autostart/sign_in_registration.h"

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

TEST(SignInRegistration, RegArgumentsAreTheRunKeyValueOneItemEach) {
  const QString key = QStringLiteral(R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)");
  const QString exe = QStringLiteral(R"(C:\Program Files\Corvanta\corvanta.exe)");
  EXPECT_EQ(sign_in::regQueryArguments(), (QStringList{"query", key, "/v", "Corvanta"}));
  // The item after /d holds its own double quotes around the path, so the space in Program Files
  // does not cut the command short when it is run at sign-in. /f makes reg overwrite without
  // asking.
  EXPECT_EQ(sign_in::regAddArguments(exe),
            (QStringList{"add", key, "/v", "Corvanta", "/t", "REG_SZ", "/d",
                         R"("C:\Program Files\Corvanta\corvanta.exe" --startup)", "/f"}));
  EXPECT_EQ(sign_in::regDeleteArguments(), (QStringList{"delete", key, "/v", "Corvanta", "/f"}));
}

// Paths that a desktop entry's Exec value must carry through unchanged.
const char* const awkwardPaths[] = {
    "/usr/bin/corvanta",
    "/opt/My Apps/corvanta",
    "/opt/say \"cheese\"/corvanta",
    "/opt/$HOME/corvanta",
    "/opt/100%/corvanta",
    "/opt/%f %u/corvanta",
    "/opt/back\\slash\\/corvanta",
    "/opt/`date`/it's;(x)|y&z*?#~<>/corvanta",
    "/opt/new\nline\ttab\rcr/corvanta",
    "/opt/caf\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f/corvanta",
    "/opt/trailing\\",
};

TEST(SignInRegistration, ExecValueQuotesByTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Two layers of escaping apply. Quoting puts a backslash before a double quote, $, ` and \, and
  // the rule for string values then doubles each backslash: a\b becomes a\\b and then a\\\\b. A
  // percent sign is doubled but needs no quotes, an apostrophe needs quotes but no backslash, and
  // a line break becomes \n in the second layer only.
  const Case cases[] = {
      {"/usr/bin/corvanta", "/usr/bin/corvanta --startup"},
      {"/opt/My Apps/corvanta", R"("/opt/My Apps/corvanta" --startup)"},
      {"/opt/a\"b/corvanta", R"("/opt/a\\"b/corvanta" --startup)"},
      {"/opt/$x/corvanta", R"("/opt/\\$x/corvanta" --startup)"},
      {"/opt/a`b/corvanta", R"("/opt/a\\`b/corvanta" --startup)"},
      {"/opt/a\\b/corvanta", R"("/opt/a\\\\b/corvanta" --startup)"},
      {"/opt/100%/corvanta", "/opt/100%%/corvanta --startup"},
      {"/opt/1 %/corvanta", R"("/opt/1 %%/corvanta" --startup)"},
      {"/opt/a\nb", R"("/opt/a\nb" --startup)"},
      {"/opt/it's", R"("/opt/it's" --startup)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(sign_in::desktopExecValue({QString::fromUtf8(c.path), "--startup"}),
              QString::fromUtf8(c.exec));
  }
}

TEST(SignInRegistration, AwkwardPathsRoundTripThroughTheExecValue) {
  for (const char* path : awkwardPaths) {
    SCOPED_TRACE(path);
    const QByteArray entry = sign_in::autostartEntry(QString::fromUtf8(path));
    // The line break inside one of the paths must come out as an escape, or it would add a seventh
    // line and cut the Exec value in two.
    EXPECT_EQ(entry.count('\n'), 6) << "every key stays on its own line";
    const std::optional<QString> exec = test::desktopEntryValue(entry, "Exec");
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(test::readExecValue(*exec), (QStringList{QString::fromUtf8(path), "--startup"}));
  }
  // A desktop entry has no escape for a bell character, so such a path is refused instead of being
  // written in a form that could not be read back.
  EXPECT_THROW(sign_in::autostartEntry(QStringLiteral("/opt/bell\a/corvanta")), RegistrationError);
}

#ifndef Q_OS_WIN

// Points XDG_CONFIG_HOME into a temporary folder before each test, so the autostart folder of the
// user who runs the tests is not touched.
class XdgAutostart : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    m_env.set("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath("config")));
  }
  QString entryPath() const { return m_root.filePath("config/autostart/Corvanta.desktop"); }
  // Empty when the entry has no Exec key or its value cannot be read as a command.
  std::optional<QStringList> execOfEntry() const {
    const std::optional<QString> exec = test::desktopEntryValue(readFile(entryPath()), "Exec");
    return exec ? test::readExecValue(*exec) : std::nullopt;
  }

  QTemporaryDir m_root;
  test::Environment m_env;
  // Created with the fixture, before SetUp() sets the variable, so these tests pass only if the
  // folder is worked out at each call and not once at creation.
  std::unique_ptr<SignInRegistration> m_registration = SignInRegistration::createNative();
};

TEST_F(XdgAutostart, AddQueryAndRemove) {
  EXPECT_FALSE(runTask(m_registration->query()));

  const QString exe = QCoreApplication::applicationFilePath();
  runTask(m_registration->add(exe));
  EXPECT_TRUE(runTask(m_registration->query()));
  const QByteArray entry = readFile(entryPath());
  EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.constData();
  EXPECT_EQ(test::desktopEntryValue(entry, "Type"), QStringLiteral("Application"));
  EXPECT_EQ(test::desktopEntryValue(entry, "Name"), QStringLiteral("Corvanta"));
  EXPECT_EQ(execOfEntry(), (QStringList{exe, "--startup"}));

  // Adding again replaces the entry whole, here with a path holding a space and quotes.
  const QString moved = QStringLiteral("/opt/My \"Apps\"/corvanta");
  runTask(m_registration->add(moved));
  EXPECT_EQ(execOfEntry(), (QStringList{moved, "--startup"}));
  EXPECT_EQ(QDir(m_root.filePath("config/autostart")).entryList(QDir::Files),
            QStringList{"Corvanta.desktop"});

  runTask(m_registration->remove());
  EXPECT_FALSE(runTask(m_registration->query()));
  EXPECT_FALSE(QFile::exists(entryPath()));
  EXPECT_NO_THROW(runTask(m_registration->remove()));  // nothing to remove is no error
}

TEST_F(XdgAutostart, AnEntryMadeByHandCountsWhateverItHolds) {
  // Query goes by the presence of the file and does not need it to parse.
  writeFile(entryPath(), "not a desktop entry at all");
  EXPECT_TRUE(runTask(m_registration->query()));
}

TEST_F(XdgAutostart, AnUnwritableFolderFailsTheAdd) {
  // A plain file in the folder's place stops the add even for root, whom missing write permission
  // would not stop.
  writeFile(m_root.filePath("config/autostart"), "a file where the folder should be");
  EXPECT_THROW(runTask(m_registration->add(QStringLiteral("/usr/bin/corvanta"))), std::exception);
  EXPECT_FALSE(runTask(m_registration->query()));
}

TEST_F(XdgAutostart, TheFolderFollowsTheXdgRules) {
  m_env.set("HOME", QFile::encodeName(m_root.filePath("home")));
  const QString underHome = m_root.filePath("home/.config/autostart/Corvanta.desktop");
  // An empty value counts as not set and a relative path is ignored, so both lead to .config under
  // HOME.
  for (const QByteArray& xdg : {QByteArray(), QByteArray("relative/config")}) {
    SCOPED_TRACE(xdg.constData());
    m_env.set("XDG_CONFIG_HOME", xdg);
    runTask(m_registration->add(QStringLiteral("/usr/bin/corvanta")));
    EXPECT_TRUE(QFile::exists(underHome));
    runTask(m_registration->remove());
    EXPECT_FALSE(QFile::exists(underHome));
  }
  m_env.unset("XDG_CONFIG_HOME");
  m_env.unset("HOME");
  // With neither variable there is no folder to look in. Query throws rather than giving false,
  // which would mean not registered.
  EXPECT_THROW(runTask(m_registration->query()), RegistrationError);
  EXPECT_THROW(runTask(m_registration->add(QStringLiteral("/usr/bin/corvanta"))),
               RegistrationError);
  EXPECT_THROW(runTask(m_registration->remove()), RegistrationError);
}

#else

// The Run key through a stand-in for reg.exe that records its calls: one item an argument, the
// executable's path in native separators and quoted whole.
TEST(RunKeyRegistration, AddQueryAndRemoveRunRegWithTheRunKeyValue) {
  test::FakeReg reg;
  ASSERT_TRUE(reg.isReady());
  const std::unique_ptr<SignInRegistration> registration =
      SignInRegistration::createRunKey(reg.program());
  const QString key = QStringLiteral(R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)");
  const QStringList query{"query", key, "/v", "Corvanta"};
  const QStringList removal{"delete", key, "/v", "Corvanta", "/f"};
  const QString data =
      QStringLiteral(R"("C:\Program Files (x86)\Corvanta\corvanta.exe" --startup)");

  EXPECT_FALSE(runTask(registration->query()));
  runTask(registration->add(QStringLiteral("C:/Program Files (x86)/Corvanta/corvanta.exe")));
  EXPECT_EQ(reg.value(), data);
  EXPECT_TRUE(runTask(registration->query()));
  runTask(registration->remove());
  EXPECT_EQ(reg.value(), std::nullopt);
  EXPECT_NO_THROW(runTask(registration->remove()));  // nothing to remove is logged only
  // Five calls for five operations: the second remove calls reg too, with nothing left to delete.
  EXPECT_EQ(reg.calls(), (QList<QStringList>{
                             query,
                             {"add", key, "/v", "Corvanta", "/t", "REG_SZ", "/d", data, "/f"},
                             query,
                             removal,
                             removal,
                         }));

  // reg's error output is the reason; without any, its exit code is.
  reg.refuse("add", "ERROR: Access is denied.\r\n");
  // EXPECT_THROW checks only the type, so the inner catch compares the message and throws the
  // error on. The line break at the end of reg's output has to be gone.
  EXPECT_THROW(
      {
        try {
          runTask(registration->add(QStringLiteral(R"(C:\corvanta.exe)")));
        } catch (const RegistrationError& error) {
          EXPECT_STREQ(error.what(), "ERROR: Access is denied.");
          throw;
        }
      },
      RegistrationError);
  reg.refuse("add", "");
  EXPECT_THROW(
      {
        try {
          runTask(registration->add(QStringLiteral(R"(C:\corvanta.exe)")));
        } catch (const RegistrationError& error) {
          EXPECT_STREQ(error.what(), "reg ended with code 1");
          throw;
        }
      },
      RegistrationError);

  // A program that cannot be started fails every operation.
  reg.remove();
  // Not being able to ask is an error here, not the false of an absent value.
  EXPECT_THROW(runTask(registration->query()), RegistrationError);
  EXPECT_THROW(runTask(registration->add(QStringLiteral(R"(C:\corvanta.exe)"))), RegistrationError);
  EXPECT_THROW(runTask(registration->remove()), RegistrationError);
}

#endif

}  // namespace
}  // namespace corvanta
