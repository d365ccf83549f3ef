#pragma once

#include "services/update/update_info.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvanta {

// The text of an HTTP body, decoded by the charset its Content-Type names. Without a charset,
// application/json is UTF-8 and anything else (or no Content-Type at all) Latin-1; an unknown
// charset is read as Latin-1 too. None when the bytes are not valid in the named encoding.
std::optional<QString> decodeHttpText(const QByteArray& body, const QByteArray& contentType);

// The update manifest read into an UpdateInfo: a JSON object whose "version" and "download_url"
// (any JSON value, in its text form; missing or null as empty) must both be non-empty after
// trimming, and whose optional "notes" is kept untrimmed. Its optional "size" (missing or null
// as none) must be a whole JSON number above 0: the installer's length in bytes, which bounds its
// download. None for anything else; never throws.
std::optional<UpdateInfo> readUpdateManifest(const QByteArray& body, const QByteArray& contentType,
                                             const QString& currentVersion);

}  // namespace corvanta
