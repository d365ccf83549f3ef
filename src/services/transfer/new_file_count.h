#pragma once

#include "models/job_request.h"
#include "services/history/import_history.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvanta {

// How many of a source's files an import would copy as new, and how many the import history holds.
struct NewFileCount {
  qint64 newFiles = 0;
  qint64 importedBefore = 0;
};

// Counts the files under `request.source` that pass the filters of a job made from the request,
// by whether the history holds them. The listing and the look-ups run on the I/O pool. Throws
// when the source cannot be listed.
QCoro::Task<NewFileCount> countNewFiles(const std::shared_ptr<const ImportHistory>& history,
                                        const JobRequest& request);

}  // namespace corvanta
