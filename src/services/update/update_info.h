#pragma once

#include <QString>

#include <QtGlobal>

#include <optional>

namespace corvanta {

// What the update manifest says about the newest published version, next to the running one.
// Made only by the update check; never changed afterwards.
class UpdateInfo final {
public:
  UpdateInfo(QString currentVersion, QString latestVersion, QString downloadUrl,
             std::optional<QString> notes, std::optional<qint64> size = std::nullopt);

  // The running version, trimmed.
  const QString& currentVersion() const { return m_currentVersion; }
  // The manifest's "version", trimmed; never empty.
  const QString& latestVersion() const { return m_latestVersion; }
  // The manifest's "download_url", trimmed; never empty.
  const QString& downloadUrl() const { return m_downloadUrl; }
  // The manifest's "notes" as given (untrimmed); none when the key is missing or null.
  const std::optional<QString>& notes() const { return m_notes; }
  // The manifest's "size", the installer's length in bytes; none when the key is missing or null.
  std::optional<qint64> size() const { return m_size; }

  // Whether the manifest's version is newer than the running one.
  bool isUpdateAvailable() const;

  // Negative, zero or positive as version `a` is older than, equal to or newer than `b`. Both are
  // split at "."; each part is read as a whole integer (white space around it, a leading sign and
  // a 0x hexadecimal form allowed), any other part counts as 0, and the shorter list is padded with
  // zeros. So 1.2 equals 1.2.0, 1.10 is newer than 1.9 and 2.0-beta reads as 2.0.
  static int compareVersions(const QString& a, const QString& b);

private:
  QString m_currentVersion;
  QString m_latestVersion;
  QString m_downloadUrl;
  std::optional<QString> m_notes;
  std::optional<qint64> m_size;
};

}  // namespace corvanta
