/*
 * Turns the raw body of an HTTP answer into an UpdateInfo, or into nothing when a step fails. The
 * Content-Type is split first, because its charset or media type decides how the bytes become
 * text. That text is then parsed as JSON, and the fields are read from the object and checked
 * together before the result is built. No state is kept between calls.
 */
#include "services/update/update_manifest.h"

#include "platform/json_reading.h"

#include <QList>
#include <QStringConverter>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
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
  // Parameter names match in any case, and a later charset replaces an earlier one: text/html;
  // Charset="UTF-8" gives the type text/html and the charset UTF-8.
  for (qsizetype i = 1; i < fields.size(); ++i) {
    const QByteArray field = fields[i].trimmed();
    const qsizetype equals = field.indexOf('=');
    if (equals < 0 || field.left(equals).trimmed().toLower() != "charset") {
      continue;
    }
    QByteArray value = field.mid(equals + 1).trimmed();
    // The length check keeps a lone quote mark from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
      value = value.mid(1, value.size() - 2);
    }
    media.charset = value;
  }
  return media;
}

// A JSON value in its text form: a string as it is, anything else as compact JSON. None for a
// missing key or null.
std::optional<QString> textForm(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    return std::nullopt;
  }
  return jsonValueText(*found);
}

// The installer's length from "size": none when missing or null, false in `valid` when it is
// anything but a whole number above 0.
std::optional<qint64> installerSize(const Json& object, bool& valid) {
  valid = true;
  const auto found = object.find("size");
  if (found == object.end() || found->is_null()) {
    return std::nullopt;
  }
  // Tested first because is_number_integer also holds for unsigned values. A 0, or a value too
  // large for qint64, falls through to the invalid result, as do 1024.0 and the string "1024".
  if (found->is_number_unsigned()) {
    const auto size = found->get<std::uint64_t>();
    if (size > 0 && size <= std::uint64_t(std::numeric_limits<qint64>::max())) {
      return qint64(size);
    }
  } else if (found->is_number_integer() && found->get<std::int64_t>() > 0) {
    return qint64(found->get<std::int64_t>());
  }
  valid = false;
  return std::nullopt;
}

}  // namespace

std::optional<QString> decodeHttpText(const QByteArray& body, const QByteArray& contentType) {
  const MediaType media = parseContentType(contentType);
  std::optional<QStringConverter::Encoding> encoding;
  if (!media.charset.isEmpty()) {
    // An unknown name leaves the encoding empty and so ends in Latin-1, even for application/json:
    // the UTF-8 default below applies only when no charset is named.
    encoding = QStringConverter::encodingForName(media.charset.constData());
    // The locale's encoding is not a name a server can mean.
    if (encoding == QStringConverter::System) {
      encoding.reset();
    }
  } else if (media.type == "application/json") {
    encoding = QStringConverter::Utf8;
  }
  // Stateless because the whole body is decoded in one call: a sequence cut off at the end counts
  // as an error instead of waiting for more bytes.
  QStringDecoder decoder(encoding.value_or(QStringConverter::Latin1),
                         QStringConverter::Flag::Stateless);
  // The conversion runs when the result is assigned to a QString, so hasError has an answer only
  // after this line.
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
    const std::optional<Json> parsed = parseJsonDocument(text->toUtf8());
    if (!parsed || !parsed->is_object()) {
      return std::nullopt;
    }
    const Json& manifest = *parsed;
    const QString version = textForm(manifest, "version").value_or(QString()).trimmed();
    const QString downloadUrl = textForm(manifest, "download_url").value_or(QString()).trimmed();
    bool sizeValid = true;
    const std::optional<qint64> size = installerSize(manifest, sizeValid);
    // An absent size and an unusable one both come back as none; the flag tells them apart, so
    // that only the unusable one rejects the manifest.
    if (version.isEmpty() || downloadUrl.isEmpty() || !sizeValid) {
      return std::nullopt;
    }
    return UpdateInfo(currentVersion.trimmed(), version, downloadUrl, textForm(manifest, "notes"),
                      size);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace corvanta
