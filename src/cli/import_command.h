#pragma once

#include "models/date_source.h"
#include "models/duplicate_action.h"
#include "models/sort_mode.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace corvanta::cli {

// What the command line says; options left out come from the preset, else from the defaults.
struct ImportOptions {
  QString source;
  std::optional<QString> destination;  // none: the preset's destination for the source
  std::optional<QString> preset;       // an id or a name
  std::optional<SortMode> sortMode;
  std::optional<DateSource> dateSource;
  std::optional<QString> backupDestination;  // none: the preset's, if it has one
  std::optional<QString> fileNameTemplate;   // none: the preset's, if it has one
  QString jobCode;                           // what {JOB} gives
  std::optional<DuplicateAction> duplicateAction;
  std::optional<QStringList> includeExtensions;
  std::optional<QStringList> excludeFolders;
  std::optional<QString> filesFrom;  // the file naming the files to import; "-": standard input
  bool verify = false;
  bool allFiles = false;   // system clutter included
  bool newOnly = false;    // what the import history holds left out
  bool manifest = false;   // hash lists and a report beside the copies
  bool noHistory = false;  // nothing read from or written to the import history
  bool quiet = false;
  bool stats = false;
  bool help = false;
};

extern const char* const importUsage;

// The options of `corvanta-cli import ARGUMENTS`, or a one-line description of what was wrong.
std::variant<ImportOptions, QString> parseImportArguments(const QStringList& arguments);

// The files a --files-from list names, one path relative to SOURCE per line (a carriage return
// before the newline is dropped, blank lines are skipped); the reason when it names none.
std::variant<QStringList, QString> parseFileList(const QByteArray& text);

// Runs `corvanta-cli import`; returns the exit status: 0 completed, 1 failed, 2 bad usage,
// 3 completed but not recorded, 4 completed without files --files-from named that SOURCE lacks,
// 128 + the signal when SIGINT (130) or SIGTERM (143) cancelled it.
int runImportCommand(const QStringList& arguments);

}  // namespace corvanta::cli
