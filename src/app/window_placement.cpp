/*
 * Turns the main window's place into JSON and back, and fits a saved place to the screens present
 * at the next start. read() hands the file's bytes to parse(), which takes all four numbers or
 * gives no place; useOn() then makes a size and, where enough would show, a position. serialize()
 * only returns bytes: writing them is the caller's work.
 */
#include "app/window_placement.h"

#include "platform/fs/file_ops.h"
#include "platform/json_reading.h"
#include "platform/paths.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvanta {

namespace {

using Json = nlohmann::ordered_json;

// 3.0 is refused, being a float in JSON. The range is checked on the wider type, so narrowing to
// int cannot change the value.
std::optional<int> intMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) {
    return std::nullopt;
  }
  const auto value = it->get<long long>();
  if (value < -1'000'000 || value > 1'000'000) {
    return std::nullopt;
  }
  return int(value);
}

}  // namespace

QString WindowPlacement::filePath(const QString& folder) {
  return joinPath(folder, QStringLiteral("window.json"));
}

QByteArray WindowPlacement::serialize() const {
  Json object = Json::object();
  object["x"] = normalGeometry.x();
  object["y"] = normalGeometry.y();
  object["width"] = normalGeometry.width();
  object["height"] = normalGeometry.height();
  object["maximized"] = maximized;
  return QByteArray::fromStdString(object.dump());
}

std::optional<WindowPlacement> WindowPlacement::parse(const QByteArray& text) {
  const std::optional<Json> json = parseJsonDocument(text);
  if (!json || !json->is_object()) {
    return std::nullopt;
  }
  const auto x = intMember(*json, "x");
  const auto y = intMember(*json, "y");
  const auto width = intMember(*json, "width");
  const auto height = intMember(*json, "height");
  // x and y may be negative, as on a screen left of the main one; an empty area may not be saved.
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) {
    return std::nullopt;
  }
  WindowPlacement placement;
  placement.normalGeometry = QRect(*x, *y, *width, *height);
  const auto maximized = json->find("maximized");
  placement.maximized =
      maximized != json->end() && maximized->is_boolean() && maximized->get<bool>();
  return placement;
}

std::optional<WindowPlacement> WindowPlacement::read(const QString& folder) {
  try {
    const QString path = filePath(folder);
    if (!file_ops::statPath(path).exists) {
      return std::nullopt;
    }
    return parse(file_ops::readWholeFile(path));
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not read the window's place:" << error.what();
    return std::nullopt;
  }
}

WindowPlacement::Use WindowPlacement::useOn(const QList<QRect>& screens, QSize minimum) const {
  Use use;
  QSize largest;
  // Grows each dimension by itself: 1920×1080 and 1080×1920 give 1920×1920. With no screens it
  // stays empty and sets no bound.
  for (const QRect& screen : screens) {
    largest = largest.expandedTo(screen.size());
  }
  use.size = normalGeometry.size();
  if (!largest.isEmpty()) {
    use.size = use.size.boundedTo(largest);
  }
  // Applied last, so the minimum wins over a smaller screen.
  use.size = use.size.expandedTo(minimum);
  // The top band, where the title bar is: the part the user needs to move the window.
  const QRect top(normalGeometry.topLeft(), QSize(use.size.width(), leastVisible.height()));
  for (const QRect& screen : screens) {
    // A band 800 wide at x = -700 shows 100 on a screen starting at 0, too little; at x = -680 it
    // shows 120.
    const QRect seen = screen.intersected(top);
    if (seen.width() >= leastVisible.width() && seen.height() >= leastVisible.height()) {
      use.position = normalGeometry.topLeft();
      break;
    }
  }
  return use;
}

}  // namespace corvanta
