#pragma once

#include "models/date_source.h"
#include "models/duplicate_action.h"
#include "models/sort_mode.h"
#include "models/transfer_preset.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvanta {

// What a new job is asked to do: its folders and every option a job keeps. The engine cleans the
// filter lists when it creates the job.
struct JobRequest {
  QString source{};
  QString destination{};
  DuplicateAction duplicateAction = DuplicateAction::rename;
  SortMode sortMode = SortMode::none;
  DateSource dateSource = DateSource::fileTime;  // see TransferJob::dateSource
  QStringList includeExtensions{};               // empty: every file
  QStringList excludeFolders{};                  // empty: none
  bool verifyCopies = false;
  // Continues an earlier run of the same transfer (see TransferJob::continuesEarlierRun).
  bool continuesEarlierRun = false;
  // Leaves out what operating systems put on a card (see TransferJob::skipSystemFiles).
  bool skipSystemFiles = true;
  // Leaves out what was imported before (see TransferJob::onlyNewFiles).
  bool onlyNewFiles = false;
  // A second destination (see TransferJob::backupDestination); empty: none.
  QString backupDestination{};
  // The files to import, relative to `source` (see TransferJob::selectedFiles); empty: all.
  QStringList selectedFiles{};

  // A job from `source` into `destination` with the preset's action, layout and filters, and the
  // preset's backup destination (`backupDestination`, made from it for this source and date).
  static JobRequest fromPreset(const TransferPreset& preset, const QString& source,
                               const QString& destination,
                               const QString& backupDestination = QString());
};

}  // namespace corvanta
