#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvanta {

// Parses a data file's content as JSON, keeping the order of keys. None for anything that is not
// JSON, and for nesting deeper than 256 levels: none of our files needs it, and it keeps every
// later walk over the value (copying, printing, destroying) shallow.
std::optional<nlohmann::ordered_json> parseJsonDocument(const QByteArray& content);

// A value's text form: a string as it is, anything else as its compact JSON text.
QString jsonValueText(const nlohmann::ordered_json& value);

}  // namespace corvanta
