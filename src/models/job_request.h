#pragma once

#include "models/date_source.h"
#include "models/duplicate_action.h"
#include "models/sort_mode.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvanta {

// What a job is asked to do: its folders and every option it runs by. A job holds the request it
// was made from (TransferJob::request), with its filter lists cleaned by the engine; a preset's
// request is made by job_request::fromPreset (services/transfer/job_request.h).
struct JobRequest {
  QString source{};       // source folder as passed by the caller
  QString destination{};  // destination base folder as passed by the caller
  DuplicateAction duplicateAction = DuplicateAction::rename;
  SortMode sortMode = SortMode::none;
  // What names the date folders of the Date layout: the file's time, or when it was taken.
  DateSource dateSource = DateSource::fileTime;
  QStringList includeExtensions{};  // a job's: lower case, leading dot; empty keeps every file
  QStringList excludeFolders{};     // a job's: lower case; empty skips none
  bool verifyCopies = false;
  // Made to continue an earlier run of the same transfer (Retry): its first run is a resumed one,
  // finding that run's finished copies as its own and continuing its partial ones.
  bool continuesEarlierRun = false;
  // Leaves out what operating systems put on a card (trash and index folders, ".DS_Store",
  // "._" companions ...), wherever it is.
  bool skipSystemFiles = true;
  // Leaves out every file the import history holds for the same volume, path, size and time:
  // what was imported before, whatever became of its copy since.
  bool onlyNewFiles = false;
  // A second folder every file is copied to as well, in the same layout, from the same reading of
  // the source; empty: none. A file is done when both of its copies are.
  QString backupDestination{};
  // The only files to import, as paths relative to `source` with "/" between folders, chosen one
  // by one; empty: every file the filters keep. A chosen file the source no longer holds is
  // reported, not copied (TransferRunReport::missingFiles).
  QStringList selectedFiles{};
  // On how many drives every file of the source's volume needs a verified copy before the volume
  // is called safe to format (its preset's choice): 1 or 2; none: 2 with a backup destination,
  // else 1 (job_request::requiredCopies).
  std::optional<int> requiredCopies{};
  // Once the job has completed (with verification on, every file verified) and no other job of the
  // queue reads the source's removable volume, the volume is ejected.
  bool ejectWhenDone = false;
  // The template the copies' file names are made by (services/transfer/file_name_template.h);
  // empty: every copy keeps its source's name.
  QString fileNameTemplate{};
  // What the template's {JOB} gives: a code typed for the job; empty without one.
  QString jobCode{};
  // The names the template gave the copies at the job's first start, by source file as listed, so
  // that a resumed or retried job writes and finds its copies under the same names; empty before.
  QHash<QString, QString> copyNames{};
  // When the job ends after copying something: an ASC MHL generation, a sha256sum manifest and a
  // PDF report beside the files of each destination folder (services/manifests).
  bool writeManifests = false;
  // The name of the preset the job was made from, as its report names it; empty: none.
  QString presetName{};

  bool operator==(const JobRequest&) const = default;
};

}  // namespace corvanta
