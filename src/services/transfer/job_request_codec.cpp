/*
 * Writes a job's request into a JSON object and reads it back. The object keeps its keys in the
 * order they were added, so a caller places the two groups by the moment it calls write for each.
 * An option of the second group is left out at its default, and read has to give a missing key
 * that same default, or a request would change by being saved and loaded. An option added to one
 * function therefore needs its match in the other.
 */
#include "services/transfer/job_request_codec.h"

#include "platform/json_reading.h"

namespace corvanta::job_request_codec {

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString& text) {
  return text.toStdString();
}

// Whether the member is the literal `literal`.
bool is(const Json& object, const char* key, bool literal) {
  // A missing key or a value of another type gives false whichever literal is asked for, so a
  // caller sets the default by the literal it names.
  const Json* value = jsonMember(object, key);
  return value && value->is_boolean() && value->get<bool>() == literal;
}

// 1 or 2; anything else is none.
std::optional<int> copiesOf(const Json& object, const char* key) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr || !value->is_number_integer()) {
    return std::nullopt;
  }
  // Read as long long before the range test: 4294967297, cut to an int first, would pass as 1.
  const auto copies = value->get<long long>();
  return copies == 1 || copies == 2 ? std::optional<int>(int(copies)) : std::nullopt;
}

}  // namespace

// Adds or overwrites keys and removes none. An option back at its default would leave an earlier
// key standing, so the object should not hold the group's keys yet.
void write(const JobRequest& request, Keys keys, Json& object) {
  switch (keys) {
    case Keys::first:
      object["source"] = utf8(request.source);
      object["destination"] = utf8(request.destination);
      object["duplicateAction"] = utf8(storedName(request.duplicateAction));
      object["sortMode"] = utf8(storedName(request.sortMode));
      object["includeExtensions"] = jsonArrayOf(request.includeExtensions);
      object["excludeFolders"] = jsonArrayOf(request.excludeFolders);
      object["verifyCopies"] = request.verifyCopies;
      return;
    case Keys::added:
      if (request.continuesEarlierRun) {
        object["continuesEarlierRun"] = true;
      }
      if (!request.skipSystemFiles) {
        object["skipSystemFiles"] = false;  // absent: the default, on
      }
      if (request.onlyNewFiles) {
        object["onlyNewFiles"] = true;
      }
      if (request.dateSource != DateSource::fileTime) {
        object["dateSource"] = utf8(storedName(request.dateSource));  // absent: the file's time
      }
      if (!request.backupDestination.isEmpty()) {
        object["backupDestination"] = utf8(request.backupDestination);
      }
      if (!request.selectedFiles.isEmpty()) {
        object["selectedFiles"] = jsonArrayOf(request.selectedFiles);  // absent: every file
      }
      // Asks whether a choice was made, not what it is: an explicit 1 beside a backup destination
      // has to be kept, as its absence would mean 2.
      if (request.requiredCopies) {
        object["requiredCopies"] = *request.requiredCopies;  // absent: by the backup destination
      }
      if (request.ejectWhenDone) {
        object["ejectWhenDone"] = true;
      }
      if (!request.fileNameTemplate.isEmpty()) {
        object["fileNameTemplate"] = utf8(request.fileNameTemplate);  // absent: names kept
      }
      if (!request.jobCode.isEmpty()) {
        object["jobCode"] = utf8(request.jobCode);
      }
      if (!request.copyNames.isEmpty()) {
        Json names = Json::object();
        for (auto it = request.copyNames.cbegin(); it != request.copyNames.cend(); ++it) {
          names[utf8(it.key())] = utf8(it.value());
        }
        object["copyNames"] = std::move(names);
      }
      if (request.writeManifests) {
        object["writeManifests"] = true;
      }
      if (!request.presetName.isEmpty()) {
        object["presetName"] = utf8(request.presetName);  // absent: made from no preset
      }
      return;
  }
}

JobRequest read(const Json& object) {
  JobRequest request;
  request.source = jsonTextOr(object, "source", QString());
  request.destination = jsonTextOr(object, "destination", QString());
  // The fallback is the value a new request starts with, so changing that default in JobRequest
  // also changes what a state file without the key means. The same holds for the sort mode and the
  // date source below.
  request.duplicateAction = duplicateActionFromStoredName(
      jsonTextOr(object, "duplicateAction", QString()), request.duplicateAction);
  request.sortMode =
      sortModeFromStoredName(jsonTextOr(object, "sortMode", QString()), request.sortMode);
  request.dateSource =
      dateSourceFromStoredName(jsonTextOr(object, "dateSource", QString()), request.dateSource);
  request.includeExtensions = jsonTextList(object, "includeExtensions");
  request.excludeFolders = jsonTextList(object, "excludeFolders");
  request.verifyCopies = is(object, "verifyCopies", true);
  request.continuesEarlierRun = is(object, "continuesEarlierRun", true);
  // On unless the file holds the literal false: a missing key, null or the text "false" all leave
  // system files skipped.
  request.skipSystemFiles = !is(object, "skipSystemFiles", false);
  request.onlyNewFiles = is(object, "onlyNewFiles", true);
  request.backupDestination = jsonTextOr(object, "backupDestination", QString());
  request.selectedFiles = jsonTextList(object, "selectedFiles");
  request.requiredCopies = copiesOf(object, "requiredCopies");
  request.ejectWhenDone = is(object, "ejectWhenDone", true);
  request.fileNameTemplate = jsonTextOr(object, "fileNameTemplate", QString());
  request.jobCode = jsonTextOr(object, "jobCode", QString());
  if (const Json* names = jsonMember(object, "copyNames"); names && names->is_object()) {
    for (const auto& [source, name] : names->items()) {
      // get<std::string> throws on a value of another type; such an entry is passed over and the
      // others are still read.
      if (name.is_string()) {
        request.copyNames.insert(QString::fromStdString(source),
                                 QString::fromStdString(name.get<std::string>()));
      }
    }
  }
  request.writeManifests = is(object, "writeManifests", true);
  request.presetName = jsonTextOr(object, "presetName", QString());
  return request;
}

}  // namespace corvanta::job_request_codec
