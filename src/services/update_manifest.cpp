#include "services/update_manifest.h"

#include <QList>
#include <QStringConverter>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>
#include <vector>

namespace corvanta {

namespace {

using Json = nlohmann::ordered_json;

struct MediaType {
  QByteArray type;     // lower case, e.g. "application/json"
  QByteArray charset;  // as given, without quotes; empty when not named
};

MediaType parseContentType(const QByteArray& contentType) {
  MediaType media;
  const QList<QByteArray> fields = contentType.split(';');
  media.type = fields.value(0).trimmed().toLower();
  for (qsizetype i = 1; i < fields.size(); ++i) {
    const QByteArray field = fields[i].trimmed();
    const qsizetype equals = field.indexOf('=');
    if (equals < 0 || field.left(equals).trimmed().toLower() != "charset") {
      continue;
    }
    QByteArray value = field.mid(equals + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
      value = value.mid(1, value.size() - 2);
    }
    media.charset = value;
  }
  return media;
}

// Writing JSON text recurses once per level of nesting; deeper values are refused rather than
// risk the stack.
constexpr std::size_t maxTextFormDepth = 512;

bool nestedDeeperThan(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    if (depth > limit) {
      return true;
    }
    if (current->is_structured()) {
      for (const Json& child : *current) {
        pending.emplace_back(&child, depth + 1);
      }
    }
  }
  return false;
}

// A JSON value in its text form: a string as it is, anything else as compact JSON. None for a
// missing key or null. Throws for a value nested too deeply to write.
std::optional<QString> textForm(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    return std::nullopt;
  }
  if (found->is_string()) {
    return QString::fromStdString(found->get<std::string>());
  }
  if (nestedDeeperThan(*found, maxTextFormDepth)) {
    throw std::length_error("nested too deeply");
  }
  return QString::fromStdString(found->dump());
}

}  // namespace

std::optional<QString> decodeHttpText(const QByteArray& body, const QByteArray& contentType) {
  const MediaType media = parseContentType(contentType);
  std::optional<QStringConverter::Encoding> encoding;
  if (!media.charset.isEmpty()) {
    encoding = QStringConverter::encodingForName(media.charset.constData());
    // The locale's encoding is not a name a server can mean.
    if (encoding == QStringConverter::System) {
      encoding.reset();
    }
  } else if (media.type == "application/json") {
    encoding = QStringConverter::Utf8;
  }
  QStringDecoder decoder(encoding.value_or(QStringConverter::Latin1),
                         QStringConverter::Flag::Stateless);
  QString text = decoder.decode(body);
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return text;
}

std::optional<UpdateInfo> readUpdateManifest(const QByteArray& body, const QByteArray& contentType,
                                             const QString& currentVersion) {
  const std::optional<QString> text = decodeHttpText(body, contentType);
  if (!text) {
    return std::nullopt;
  }
  try {
    const Json manifest = Json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!manifest.is_object()) {
      return std::nullopt;
    }
    const QString version = textForm(manifest, "version").value_or(QString()).trimmed();
    const QString downloadUrl = textForm(manifest, "download_url").value_or(QString()).trimmed();
    if (version.isEmpty() || downloadUrl.isEmpty()) {
      return std::nullopt;
    }
    return UpdateInfo(currentVersion.trimmed(), version, downloadUrl, textForm(manifest, "notes"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace corvanta
