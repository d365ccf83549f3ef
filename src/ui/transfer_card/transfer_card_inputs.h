#pragma once

#include "models/duplicate_action.h"
#include "models/sort_mode.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvanta {

// The values the home screen hands to the transfer card on every rebuild.
struct TransferCardInputs {
  DuplicateAction defaultDuplicateAction = DuplicateAction::rename;
  SortMode defaultSortMode = SortMode::none;
  // Whether the jobs the card adds verify their copies (the settings panel's switch).
  bool verifyCopies = false;
  // The card-automation status line; shown when it holds more than white space.
  std::optional<QString> sdStatusLine;
  // The job codes offered when a preset's file names hold {JOB}, newest first.
  QStringList recentJobCodes;
};

}  // namespace corvanta
