#include "services/transfer/job_request_codec.h"

#include "platform/json_reading.h"

namespace corvanta::job_request_codec {

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString& text) {
  return text.toStdString();
}

Json stringList(const QStringList& list) {
  Json array = Json::array();
  for (const QString& entry : list) {
    array.push_back(utf8(entry));
  }
  return array;
}

const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString textOr(const Json& object, const char* key, const QString& fallback) {
  const Json* value = member(object, key);
  return value ? jsonValueText(*value) : fallback;
}

QStringList listOf(const Json& object, const char* key) {
  QStringList list;
  const Json* value = member(object, key);
  if (value && value->is_array()) {
    for (const Json& element : *value) {
      list.append(jsonValueText(element));
    }
  }
  return list;
}

// Whether the member is the literal `literal`.
bool is(const Json& object, const char* key, bool literal) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>() == literal;
}

}  // namespace

void write(const JobRequest& request, Keys keys, Json& object) {
  switch (keys) {
    case Keys::first:
      object["source"] = utf8(request.source);
      object["destination"] = utf8(request.destination);
      object["duplicateAction"] = utf8(storedName(request.duplicateAction));
      object["sortMode"] = utf8(storedName(request.sortMode));
      object["includeExtensions"] = stringList(request.includeExtensions);
      object["excludeFolders"] = stringList(request.excludeFolders);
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
      return;
  }
}

JobRequest read(const Json& object) {
  JobRequest request;
  request.source = textOr(object, "source", QString());
  request.destination = textOr(object, "destination", QString());
  request.duplicateAction = duplicateActionFromStoredName(
      textOr(object, "duplicateAction", QString()), request.duplicateAction);
  request.sortMode =
      sortModeFromStoredName(textOr(object, "sortMode", QString()), request.sortMode);
  request.dateSource =
      dateSourceFromStoredName(textOr(object, "dateSource", QString()), request.dateSource);
  request.includeExtensions = listOf(object, "includeExtensions");
  request.excludeFolders = listOf(object, "excludeFolders");
  request.verifyCopies = is(object, "verifyCopies", true);
  request.continuesEarlierRun = is(object, "continuesEarlierRun", true);
  request.skipSystemFiles = !is(object, "skipSystemFiles", false);
  request.onlyNewFiles = is(object, "onlyNewFiles", true);
  request.backupDestination = textOr(object, "backupDestination", QString());
  return request;
}

}  // namespace corvanta::job_request_codec
