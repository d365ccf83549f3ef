/*
 * Parses JSON from bytes and reads values out of it without failing on a missing member. Content
 * is scanned for raw NUL bytes and deep nesting before the parser sees it, and a parse error
 * becomes an empty result. The text readers all go through jsonMember, so absent and null members
 * are treated alike.
 */
#include "platform/json_reading.h"

namespace corvanta {

namespace {
constexpr int maxDepth = 256;

// Whether brackets outside strings nest deeper than the limit; one quick pass over the bytes.
bool nestsTooDeep(const QByteArray& content) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : content) {
    if (inString) {
      // The character after a backslash is skipped, so in "a\"[" the inner quote does not end the
      // string and the bracket is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // 256 open brackets pass; the 257th ends the scan.
      if (++depth > maxDepth) {
        return true;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}
}  // namespace

std::optional<nlohmann::ordered_json> parseJsonDocument(const QByteArray& content) {
  // JSON never holds a raw NUL byte, and the parser would take one for the end of the input.
  if (content.contains('\0') || nestsTooDeep(content)) {
    return std::nullopt;
  }
  try {
    return nlohmann::ordered_json::parse(content.cbegin(), content.cend());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QString jsonValueText(const nlohmann::ordered_json& value) {
  if (value.is_string()) {
    return QString::fromStdString(value.get_ref<const std::string&>());
  }
  return QString::fromStdString(value.dump());
}

const nlohmann::ordered_json* jsonMember(const nlohmann::ordered_json& object, const char* key) {
  const auto it = object.find(key);
  // The pointer leads into the object itself, so it holds only while the object lives and is not
  // changed.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString jsonTextOr(const nlohmann::ordered_json& object, const char* key, const QString& fallback) {
  const nlohmann::ordered_json* value = jsonMember(object, key);
  return value ? jsonValueText(*value) : fallback;
}

QStringList jsonTextList(const nlohmann::ordered_json& object, const char* key) {
  QStringList list;
  const nlohmann::ordered_json* value = jsonMember(object, key);
  if (value && value->is_array()) {
    for (const nlohmann::ordered_json& element : *value) {
      // Elements are not filtered: a null becomes the text null, and 3 becomes "3".
      list.append(jsonValueText(element));
    }
  }
  return list;
}

nlohmann::ordered_json jsonArrayOf(const QStringList& list) {
  // Made an array explicitly, so that an empty list gives [] and not null.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const QString& entry : list) {
    array.push_back(entry.toStdString());
  }
  return array;
}

}  // namespace corvanta
