#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvanta {

// Parses a data file's content as JSON, keeping the order of keys. None for anything that is not
// JSON, and for nesting deeper than 256 levels: none of our files needs it, and it keeps every
// later walk over the value (copying, printing, destroying) shallow.
std::optional<nlohmann::ordered_json> parseJsonDocument(const QByteArray& content);

// A value's text form: a string as it is, anything else as its compact JSON text.
QString jsonValueText(const nlohmann::ordered_json& value);

// An object's member: none when it is absent or null.
const nlohmann::ordered_json* jsonMember(const nlohmann::ordered_json& object, const char* key);
// A member's text form (jsonValueText), or `fallback` when it is absent or null.
QString jsonTextOr(const nlohmann::ordered_json& object, const char* key, const QString& fallback);
// A member's elements in their text forms; empty when it is not an array.
QStringList jsonTextList(const nlohmann::ordered_json& object, const char* key);
// A list as a JSON array of strings.
nlohmann::ordered_json jsonArrayOf(const QStringList& list);

}  // namespace corvanta
