#pragma once

#include "models/job_request.h"

#include <nlohmann/json.hpp>

// A job's request as the state file keeps it, among the job's own keys (transfer_state_codec).
namespace corvanta::job_request_codec {

// Where the request's keys go in a job object. The file grew: the folders and the first options
// follow the job's id; the options added since follow the job's progress, each written only when
// it is not what its absence means, so that readers of older versions never meet them.
enum class Keys {
  first,  // source, destination, duplicateAction, sortMode, includeExtensions, excludeFolders,
          // verifyCopies
  added,  // continuesEarlierRun, skipSystemFiles, onlyNewFiles, dateSource, backupDestination,
          // selectedFiles, writeManifests
};

// Appends those keys of the request to the job object, in the file's order.
void write(const JobRequest& request, Keys keys, nlohmann::ordered_json& object);

// The request a job object holds. A key that is missing or null, or a name that is not known,
// takes what older files meant by its absence: the duplicate action rename, no layout, the
// file's time, every file, no check, system files skipped, no backup, no manifests. Nothing in it
// stops the reading: a text key of another type is read as its text, a flag as set only for the
// literal.
JobRequest read(const nlohmann::ordered_json& object);

}  // namespace corvanta::job_request_codec
