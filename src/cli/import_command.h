#pragma once

#include "models/duplicate_action.h"
#include "models/sort_mode.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace corvanta::cli {

struct ImportOptions {
  QString source;
  QString destination;
  SortMode sortMode = SortMode::none;
  DuplicateAction duplicateAction = DuplicateAction::rename;
  QStringList includeExtensions;
  QStringList excludeFolders;
  bool verify = false;
  bool quiet = false;
  bool stats = false;
  bool help = false;
};

extern const char* const importUsage;

// The options of `corvanta-cli import ARGUMENTS`, or a one-line description of what was wrong.
std::variant<ImportOptions, QString> parseImportArguments(const QStringList& arguments);

// Runs `corvanta-cli import`; returns the exit status: 0 completed, 1 failed, 2 bad usage,
// 130 cancelled.
int runImportCommand(const QStringList& arguments);

}  // namespace corvanta::cli
