/*
 * Builds the two predefined presets and converts presets to and from JSON objects. Reading goes
 * through small helpers that turn a missing or wrongly typed member into a default, so fromJson
 * gives no preset only when the value is not an object. Writing leaves out the newer options while
 * they hold their default, so both directions must agree on what an absent key means.
 */
#include "models/transfer_preset.h"

#include "platform/json_reading.h"

namespace corvanta {

namespace {

using Json = nlohmann::ordered_json;

// The member's text form; none when it is missing or null.
std::optional<QString> textOf(const Json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) {
    return std::nullopt;
  }
  return jsonValueText(*member);
}

// The fallback stands in for a missing or null member only; a member of any other type still goes
// through jsonValueText.
QString textOr(const Json& object, const char* key, const QString& fallback) {
  return textOf(object, key).value_or(fallback);
}

// True only for the JSON literal true.
bool isTrue(const Json& object, const char* key) {
  const auto member = object.find(key);
  // The type is tested before get<bool>(), which throws on a value that is not a boolean; a 1 or a
  // "true" in quotes reads as false.
  return member != object.end() && member->is_boolean() && member->get<bool>();
}

// True for the literal true, and when the member is missing or null; false for anything else.
bool isTrueUnlessSaidOtherwise(const Json& object, const char* key) {
  const auto member = object.find(key);
  return member == object.end() || member->is_null() ||
         (member->is_boolean() && member->get<bool>());
}

// A count of drives, 1 or 2, given as a number (2.0 is 2); none for anything else, which leaves
// the default to the preset's backup destination.
std::optional<int> copiesOf(const Json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end() || !member->is_number()) {
    return std::nullopt;
  }
  const double number = member->get<double>();
  // Compared before the cast, so that 1.5 gives none instead of being cut down to 1.
  if (number == 1.0 || number == 2.0) {
    return static_cast<int>(number);
  }
  return std::nullopt;
}

Json jsonList(const QStringList& list) {
  Json array = Json::array();
  for (const QString& item : list) {
    // toStdString() gives UTF-8, the encoding nlohmann::json expects in its strings.
    array.push_back(item.toStdString());
  }
  return array;
}

}  // namespace

TransferPreset TransferPreset::builtIn() {
  Fields fields;
  fields.id = QStringLiteral("basic");
  fields.name = QStringLiteral("Basic");
  fields.isSystemPreset = true;
  fields.isEditable = false;
  fields.isDeletable = false;
  return TransferPreset(std::move(fields));
}

TransferPreset TransferPreset::seededCustom() {
  Fields fields;
  fields.id = QStringLiteral("default");
  fields.name = QStringLiteral("Custom");
  return TransferPreset(std::move(fields));
}

int TransferPreset::requiredCopies() const {
  // An explicit choice wins over the backup folder. Without one, a backup path of blanks only
  // counts as no backup and gives 1.
  if (m_fields.requiredCopies) {
    return *m_fields.requiredCopies;
  }
  return m_fields.backupDestinationPath.trimmed().isEmpty() ? 1 : 2;
}

Json TransferPreset::toJson() const {
  Json json = Json::object();
  json["id"] = m_fields.id.toStdString();
  json["name"] = m_fields.name.toStdString();
  json["duplicateAction"] = storedName(m_fields.duplicateAction).toStdString();
  json["sortMode"] = storedName(m_fields.sortMode).toStdString();
  // With the key absent, fromJson keeps the default Fields gives dateSource, so that default has
  // to be fileTime for a preset to survive the round trip.
  if (m_fields.dateSource != DateSource::fileTime) {
    json["dateSource"] = storedName(m_fields.dateSource).toStdString();
  }
  json["baseDestinationPath"] = m_fields.baseDestinationPath.toStdString();
  json["destinationSubfolderTemplate"] = m_fields.destinationSubfolderTemplate.toStdString();
  json["includeExtensions"] = jsonList(m_fields.includeExtensions);
  json["excludeFolders"] = jsonList(m_fields.excludeFolders);
  json["autoStart"] = m_fields.autoStart;
  // The flags from here to isDeletable are written even when false: a missing isEditable or
  // isDeletable would be read back as true and unlock the preset.
  json["isSystemPreset"] = m_fields.isSystemPreset;
  json["isEditable"] = m_fields.isEditable;
  json["isDeletable"] = m_fields.isDeletable;
  // Newer keys, written only when they differ from what their absence means.
  if (m_fields.onlyNewFiles) {
    json["onlyNewFiles"] = true;
  }
  if (!m_fields.backupDestinationPath.isEmpty()) {
    json["backupDestinationPath"] = m_fields.backupDestinationPath.toStdString();
  }
  // Tests whether a choice was made, not its value: a chosen 1 is written too, so adding a backup
  // folder later does not turn it into 2.
  if (m_fields.requiredCopies) {
    json["requiredCopies"] = *m_fields.requiredCopies;
  }
  if (m_fields.ejectWhenDone) {
    json["ejectWhenDone"] = true;
  }
  if (!m_fields.fileNameTemplate.isEmpty()) {
    json["fileNameTemplate"] = m_fields.fileNameTemplate.toStdString();
  }
  if (m_fields.writeManifests) {
    json["writeManifests"] = true;
  }
  return json;
}

std::optional<TransferPreset> TransferPreset::fromJson(const Json& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  Fields fields;
  // A missing id is not refused; it reads as an empty string.
  fields.id = textOr(value, "id", QString());
  fields.name = textOr(value, "name", fields.name);
  if (const auto name = textOf(value, "duplicateAction")) {
    // A name that is not recognised gets the field's default as its fallback, the same value a
    // missing key leaves in place.
    fields.duplicateAction = duplicateActionFromStoredName(*name, fields.duplicateAction);
  }
  if (const auto name = textOf(value, "sortMode")) {
    fields.sortMode = sortModeFromStoredName(*name, fields.sortMode);
  }
  if (const auto name = textOf(value, "dateSource")) {
    fields.dateSource = dateSourceFromStoredName(*name, fields.dateSource);
  }
  fields.baseDestinationPath = textOr(value, "baseDestinationPath", QString());
  fields.destinationSubfolderTemplate = textOr(value, "destinationSubfolderTemplate", QString());
  const auto list = [&value](const char* key) {
    const auto member = value.find(key);
    // find() gives end() for a missing key, which must not be dereferenced; a null or any other
    // non-array becomes an empty list in stringList.
    return member == value.end() ? QStringList() : stringList(*member);
  };
  fields.includeExtensions = list("includeExtensions");
  fields.excludeFolders = list("excludeFolders");
  fields.autoStart = isTrue(value, "autoStart");
  fields.isSystemPreset = isTrue(value, "isSystemPreset");
  fields.isEditable = isTrueUnlessSaidOtherwise(value, "isEditable");
  fields.isDeletable = isTrueUnlessSaidOtherwise(value, "isDeletable");
  fields.onlyNewFiles = isTrue(value, "onlyNewFiles");
  fields.backupDestinationPath = textOr(value, "backupDestinationPath", QString());
  fields.requiredCopies = copiesOf(value, "requiredCopies");
  fields.ejectWhenDone = isTrue(value, "ejectWhenDone");
  fields.fileNameTemplate = textOr(value, "fileNameTemplate", QString());
  fields.writeManifests = isTrue(value, "writeManifests");
  return TransferPreset(std::move(fields));
}

QStringList TransferPreset::stringList(const Json& value) {
  QStringList list;
  if (!value.is_array()) {
    return list;
  }
  list.reserve(static_cast<qsizetype>(value.size()));
  for (const Json& element : value) {
    // Elements that are not strings are converted rather than skipped, so the list keeps the
    // array's length and order.
    list.append(jsonValueText(element));
  }
  return list;
}

}  // namespace corvanta
