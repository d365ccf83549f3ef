// A data file the user cannot read (its permissions taken away, or owned by another user): the
// stores keep it aside and go on saving. Run as the user nobody, since root reads any file.

#include "services/presets/preset_store.h"
#include "services/settings/app_settings.h"

#include "support/files.h"
#include "support/run_task.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#ifdef Q_OS_UNIX
#include "support/unprivileged_child.h"

#include <sys/stat.h>

namespace corvanta {
namespace {

using test::readFile;
using test::runTask;
using test::UnprivilegedChild;

// The stores on the unreadable files of `folder`: a preset added and the settings changed must be
// there at the next start. Prints what went wrong and gives 1, or gives 0.
int saveOverUnreadableFiles(const QStringList& arguments) {
  const QString folder = arguments.value(0);
  int failures = 0;
  auto check = [&failures](bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "%s\n", what);
      ++failures;
    }
  };

  const QString presetsFile = folder + QStringLiteral("/presets.json");
  TransferPreset::Fields fields;
  fields.id = QStringLiteral("1741183509000");
  fields.name = QStringLiteral("Holiday");
  const TransferPreset added(fields);
  {
    PresetStore store(PresetStore::Options{presetsFile});
    runTask(store.whenLoaded());
    runTask(store.addPreset(added));
  }
  {
    PresetStore nextStart(PresetStore::Options{presetsFile});
    runTask(nextStart.whenLoaded());
    check(nextStart.presets().contains(added), "the added preset is gone at the next start");
  }

  AppSettings::Values values;
  values.hasSeenOnboarding = true;
  values.sdPreferredPresetId = fields.id;
  {
    AppSettings settings(folder);
    check(!runTask(settings.load()), "the unreadable settings file was read");
    settings.setValues(values);
    check(runTask(settings.save()), "the settings were not saved");
  }
  {
    AppSettings nextStart(folder);
    check(runTask(nextStart.load()) && nextStart.values() == values,
          "the changed settings are gone at the next start");
  }
  return failures == 0 ? 0 : 1;
}
[[maybe_unused]] const bool registered =
    test::registerChild(QStringLiteral("save-over-unreadable-files"), &saveOverUnreadableFiles);

TEST(UnreadableDataFileTest, IsKeptAsideAndNeverStopsTheSavesThatFollow) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString folder = root.filePath(QStringLiteral("Corvanta"));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(UnprivilegedChild::giveToNobody(folder, root.path()));
  const UnprivilegedChild nobody(root.path());
  if (!nobody.whyNot().isEmpty()) {
    GTEST_SKIP() << qPrintable(nobody.whyNot());
  }
  // The user's own presets file with its permissions taken away, and a settings file of root's.
  const QByteArray presets = R"({"selectedPresetId":"basic","presets":[]})";
  const QByteArray settings = R"({"hasSeenOnboarding":false})";
  const QString presetsFile = test::writeFile(folder + QStringLiteral("/presets.json"), presets);
  ASSERT_TRUE(UnprivilegedChild::giveToNobody(presetsFile, root.path()));
  ASSERT_EQ(::chmod(QFile::encodeName(presetsFile).constData(), 0), 0);
  const QString settingsFile =
      test::writeFile(folder + QStringLiteral("/app_settings.json"), settings);
  ASSERT_EQ(::chmod(QFile::encodeName(settingsFile).constData(), 0600), 0);

  const UnprivilegedChild::Outcome outcome =
      nobody.run(QStringLiteral("save-over-unreadable-files"), {folder});
  ASSERT_TRUE(outcome.finished) << outcome.output.toStdString();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();

  // Each unreadable file is kept, whole, beside the file that replaced it.
  const QStringList kept =
      QDir(folder).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files, QDir::Name);
  ASSERT_EQ(kept.size(), 2) << kept.join(u' ').toStdString();
  EXPECT_TRUE(kept[0].startsWith(u"app_settings.json.unreadable-"));
  EXPECT_EQ(readFile(folder + QLatin1Char('/') + kept[0]), settings);
  EXPECT_TRUE(kept[1].startsWith(u"presets.json.unreadable-"));
  EXPECT_EQ(readFile(folder + QLatin1Char('/') + kept[1]), presets);
}

}  // namespace
}  // namespace corvanta

#else

namespace corvanta {
namespace {

// a file that its user cannot read needs POSIX permissions and the user nobody
TEST(UnreadableDataFileTest, IsKeptAsideAndNeverStopsTheSavesThatFollow) {
  GTEST_SKIP() << "a file that its user cannot read needs POSIX permissions and the user nobody";
}

}  // namespace
}  // namespace corvanta

#endif  // Q_OS_UNIX
