/*
 * Builds a job request from a preset's options and the caller's folders; verifyCopies,
 * continuesEarlierRun and skipSystemFiles are not set here and keep the defaults of JobRequest:
 * false, false and true.
 */
#include "services/transfer/job_request.h"

namespace corvanta {

JobRequest JobRequest::fromPreset(const TransferPreset& preset, const QString& source,
                                  const QString& destination, const QString& backupDestination) {
  JobRequest request;
  request.source = source;
  request.destination = destination;
  request.duplicateAction = preset.duplicateAction();
  request.sortMode = preset.sortMode();
  request.dateSource = preset.dateSource();
  request.includeExtensions = preset.includeExtensions();
  request.excludeFolders = preset.excludeFolders();
  request.onlyNewFiles = preset.onlyNewFiles();
  request.backupDestination = backupDestination;
  return request;
}

}  // namespace corvanta
