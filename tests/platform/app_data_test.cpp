/*
 * Checks which environment variable decides the data folder, and that asking for it creates
 * nothing on disk. Each case sets or unsets all four variables, then compares appDataDir() with
 * the expected path under one temporary folder, or under the working directory when no variable is
 * left. The last step looks for folders made along the way.
 */
#include "platform/app_data.h"

#include "support/environment.h"
#include "support/platform.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::Environment;

TEST(AppDataDir, FollowsTheVariablesInOrderAndCreatesNothing) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QByteArray base = QFile::encodeName(root.path());
  struct Case {
    const char* name;
    QByteArray appData, localAppData, xdg, home;
    QString expected;
  };
  const QString cwd = QDir::currentPath();
  const Case cases[] = {
      {"APPDATA wins", base + "/roaming", base + "/local", base + "/xdg", base + "/home",
       root.path() + "/roaming/Corvanta"},
      {"only LOCALAPPDATA", "", base + "/local", base + "/xdg", base + "/home",
       root.path() + "/local/Corvanta"},
      {"XDG_CONFIG_HOME", "", "", base + "/xdg", base + "/home", root.path() + "/xdg/Corvanta"},
      {"relative XDG_CONFIG_HOME is ignored", "", "", "relative", base + "/home",
       root.path() + "/home/.config/Corvanta"},
      {"HOME", "", "", "", base + "/home", root.path() + "/home/.config/Corvanta"},
      {"nothing: the working directory", "", "", "", "", cwd + "/Corvanta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    const std::pair<const char*, QByteArray> vars[] = {{"APPDATA", c.appData},
                                                       {"LOCALAPPDATA", c.localAppData},
                                                       {"XDG_CONFIG_HOME", c.xdg},
                                                       {"HOME", c.home}};
    for (const auto& [name, value] : vars) {
      // An empty entry in the table means unset, so neither the real environment nor the case
      // before can decide the result.
      if (value.isEmpty()) {
        env.unset(name);
      } else {
        env.set(name, value);
      }
    }
    EXPECT_EQ(test::slashes(appDataDir()), c.expected);
  }
  // None of the expected folders existed beforehand, so the root must still be empty after all
  // cases.
  EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  // Needs a working directory that holds no Corvanta folder of its own.
  EXPECT_FALSE(QDir(cwd + "/Corvanta").exists());
}

}  // namespace
}  // namespace corvanta
