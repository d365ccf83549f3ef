/*
 * Builds a job's request from a preset, with its destinations rendered for the given source and
 * clock, and works out how many copies a request asks for. What is not set from the preset keeps
 * JobRequest's defaults.
 */
#include "services/transfer/job_request.h"

#include "services/presets/destination_template.h"

namespace corvanta::job_request {

JobRequest fromPreset(const TransferPreset& preset, const QString& source,
                      const std::optional<QString>& destination, const Clock& clock) {
  const destination_template::PresetDestinations rendered =
      destination_template::buildDestinationsForPreset(preset, source, clock);
  JobRequest request;
  request.source = source;
  // A destination that is given wins even when it is an empty string; the backup still comes from
  // the preset.
  request.destination = destination.value_or(rendered.main.value_or(QString()));
  request.duplicateAction = preset.duplicateAction();
  request.sortMode = preset.sortMode();
  request.dateSource = preset.dateSource();
  request.includeExtensions = preset.includeExtensions();
  request.excludeFolders = preset.excludeFolders();
  request.onlyNewFiles = preset.onlyNewFiles();
  request.writeManifests = preset.writeManifests();
  request.backupDestination = rendered.backup.value_or(QString());
  request.requiredCopies = preset.fields().requiredCopies;
  request.ejectWhenDone = preset.ejectWhenDone();
  request.fileNameTemplate = preset.fileNameTemplate().trimmed();
  request.presetName = preset.name();
  return request;
}

int requiredCopies(const JobRequest& request) {
  if (request.requiredCopies) {
    return *request.requiredCopies;
  }
  // A backup destination of nothing but spaces counts as none.
  return request.backupDestination.trimmed().isEmpty() ? 1 : 2;
}

}  // namespace corvanta::job_request
