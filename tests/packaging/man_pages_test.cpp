// The man pages' FILES sections name every file of the data folder each program reads or writes,
// as the code names them.

#include "app/window_placement.h"
#include "services/history/import_history.h"
#include "services/presets/preset_store.h"
#include "services/settings/app_settings.h"
#include "services/transfer/transfer_engine.h"
#include "support/files.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The text of the man page's [FILES] section, from its include file.
QString filesSection(const char* program) {
  const QString path =
      QStringLiteral(CORVANTA_SOURCE_DIR "/packaging/man-%1.h2m").arg(QString::fromLatin1(program));
  const QString text = QString::fromUtf8(test::readFile(path));
  const qsizetype start = text.indexOf(QStringLiteral("[FILES]"));
  if (start < 0) {
    return {};
  }
  const qsizetype end = text.indexOf(QStringLiteral("\n["), start);  // the next section
  return text.mid(start, end < 0 ? -1 : end - start);
}

QString fileName(const QString& path) {
  return QFileInfo(path).fileName();
}

TEST(ManPages, FilesNameEveryDataFileOfEachProgram) {
  const QTemporaryDir folder;
  const QString history = fileName(ImportHistory::defaultPath());
  const QString presets = fileName(PresetStore::defaultFilePath());
  const struct {
    const char* program;
    QStringList files;
  } cases[] = {
      {"corvanta",
       {presets, fileName(settingsFile(folder.path())), fileName(TransferEngine::stateFilePath()),
        fileName(WindowPlacement::filePath(folder.path())), history}},
      {"corvanta-cli", {presets, history}},
  };
  for (const auto& [program, files] : cases) {
    SCOPED_TRACE(program);
    const QString section = filesSection(program);
    ASSERT_FALSE(section.isEmpty());
    for (const QString& file : files) {
      EXPECT_TRUE(section.contains(file)) << file.toStdString();
    }
  }
}

}  // namespace
}  // namespace corvanta
