#include "platform/json_reading.h"

#include <stdexcept>

namespace corvanta {

namespace {
constexpr int maxDepth = 256;

struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("JSON nested too deeply") {}
};
}  // namespace

std::optional<nlohmann::ordered_json> parseJsonDocument(const QByteArray& content) {
  using Json = nlohmann::ordered_json;
  // JSON never holds a raw NUL byte, and the parser would take one for the end of the input.
  if (content.contains('\0')) {
    return std::nullopt;
  }
  const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start ||
         event == Json::parse_event_t::array_start) &&
        depth >= maxDepth) {
      throw TooDeep();
    }
    return true;
  };
  try {
    return Json::parse(content.cbegin(), content.cend(), limitDepth);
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

}  // namespace corvanta
