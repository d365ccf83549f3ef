#include "services/settings/app_settings.h"

#include "platform/json_reading.h"

#include "platform/app_data.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/paths.h"

#include <QDebug>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace corvanta {

namespace {

using Json = nlohmann::ordered_json;

const char* const fileName = "app_settings.json";

std::optional<Json> decode(const QByteArray& text) {
  return parseJsonDocument(text);
}

bool isTrue(const Json& object, const char* key) {
  const auto member = object.find(key);
  return member != object.end() && member->is_boolean() && member->get<bool>();
}

// The member's value in text form: a text as it is, a number as its decimal text, anything else
// as its compact JSON. None when missing, null or empty.
std::optional<QString> textOf(const Json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) {
    return std::nullopt;
  }
  const std::string text = member->is_string()
                               ? member->get<std::string>()
                               : member->dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.empty()) {
    return std::nullopt;
  }
  return QString::fromStdString(text);
}

// The "lastFolders" member: each text member with a name; anything else is left out.
QMap<QString, QString> foldersOf(const Json& object) {
  QMap<QString, QString> folders;
  const auto member = object.find("lastFolders");
  if (member == object.end() || !member->is_object()) {
    return folders;
  }
  for (const auto& [purpose, folder] : member->items()) {
    if (!purpose.empty() && folder.is_string() && !folder.get<std::string>().empty()) {
      folders.insert(QString::fromStdString(purpose),
                     QString::fromStdString(folder.get<std::string>()));
    }
  }
  return folders;
}

// The "recentJobCodes" member: its texts that are not blank, the first `maxRecentJobCodes`.
QStringList jobCodesOf(const Json& object) {
  QStringList codes;
  const auto member = object.find("recentJobCodes");
  if (member == object.end() || !member->is_array()) {
    return codes;
  }
  for (const Json& code : *member) {
    if (code.is_string() && codes.size() < AppSettings::maxRecentJobCodes) {
      const QString text = QString::fromStdString(code.get<std::string>()).trimmed();
      if (!text.isEmpty()) {
        codes.append(text);
      }
    }
  }
  return codes;
}

}  // namespace

QString appSettingsDir() {
  return appDataDir();
}

QString settingsFile(const QString& folder) {
  file_ops::makeDirs(folder);
  return joinPath(folder, QString::fromLatin1(fileName));
}

bool readStartMinimizedSetting(const QString& folder) {
  try {
    const QString path = settingsFile(folder);
    if (!file_ops::statPath(path).exists) {
      return false;
    }
    const std::optional<AppSettings::Values> values =
        AppSettings::parse(file_ops::readWholeFile(path));
    return values && values->startMinimizedToTray;
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not read the settings file:" << error.what();
    return false;
  }
}

AppSettings::AppSettings(QString folder, const Clock& clock, QObject* parent)
    : QObject(parent),
      m_folder(std::move(folder)),
      m_file(joinPath(m_folder, QString::fromLatin1(fileName)), clock) {}

void AppSettings::Values::setRememberSdPreset(bool on) {
  rememberSdPreset = on;
  if (!on) {
    sdPreferredPresetId.reset();
    sdAutoStartNextTime = false;
  }
}

void AppSettings::Values::setSdAutoStartNextTime(bool on) {
  sdAutoStartNextTime = on;
  if (on) {
    rememberSdPreset = true;
  }
}

void AppSettings::Values::forgetSdAutomation() {
  rememberSdPreset = false;
  sdAutoStartNextTime = false;
  sdImportFullCard = false;
  sdPreferredPresetId.reset();
}

void AppSettings::Values::recordCardChoice(const QString& presetId, bool remember,
                                           bool autoStartNextTime, bool fullCard) {
  sdImportFullCard = fullCard;
  rememberSdPreset = remember;
  sdAutoStartNextTime = remember && autoStartNextTime;
  sdPreferredPresetId = remember ? std::optional<QString>(presetId) : std::nullopt;
}

void AppSettings::Values::recordJobCode(const QString& code) {
  const QString text = code.trimmed();
  if (text.isEmpty()) {
    return;
  }
  recentJobCodes.removeIf(
      [&text](const QString& old) { return old.compare(text, Qt::CaseInsensitive) == 0; });
  recentJobCodes.prepend(text);
  while (recentJobCodes.size() > maxRecentJobCodes) {
    recentJobCodes.removeLast();
  }
}

void AppSettings::setValues(const Values& values) {
  if (values == m_values) {
    return;
  }
  m_values = values;
  Q_EMIT changed();
}

namespace {

// The values of the settings file in `folder` (creating the folder first); none when there is no
// file, or it cannot be read or is not a JSON object. A file that exists but cannot be used is
// marked to be kept aside before the next save replaces it.
QCoro::Task<std::optional<AppSettings::Values>> readValues(const QString& folderArg,
                                                           const DataFile& fileArg) {
  const QString folder = folderArg;
  DataFile file = fileArg;  // shares the file's state: safe after the settings are gone
  auto findFile = [folder] { return settingsFile(folder); };
  try {
    co_await onIoPool(findFile);
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not create the settings folder:" << error.what();
    co_return std::nullopt;
  }
  std::optional<QByteArray> text;
  try {
    text = co_await file.read();
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not read the settings file:" << error.what();
    file.preserveBeforeNextWrite();
    co_return std::nullopt;
  }
  if (!text) {
    co_return std::nullopt;
  }
  std::optional<AppSettings::Values> values = AppSettings::parse(*text);
  if (!values) {
    qWarning().noquote()
        << "The settings file is not a JSON object; it is kept until the next save:" << file.path();
    file.preserveBeforeNextWrite();
  }
  co_return values;
}

}  // namespace

QCoro::Task<bool> AppSettings::load() {
  const QPointer<AppSettings> self(this);
  const std::optional<Values> values = co_await readValues(m_folder, m_file);
  if (!self) {
    co_return false;
  }
  m_loaded = true;
  if (!values) {
    co_return false;
  }
  m_values = *values;
  Q_EMIT changed();
  co_return true;
}

QCoro::Task<bool> AppSettings::save() {
  if (!m_loaded) {
    co_return false;  // the file has not been read yet: these values must not replace it
  }
  // The write shares the file's state and may end after the settings are gone: only the count of
  // running saves is touched afterwards, and only while they live.
  const QPointer<AppSettings> self(this);
  DataFile file = m_file;
  ++m_savesRunning;
  const bool written = co_await file.write(serialize(m_values));
  if (self && --m_savesRunning == 0) {
    Q_EMIT savesFinished();
  }
  co_return written;
}

std::optional<AppSettings::Values> AppSettings::parse(const QByteArray& text) {
  const std::optional<Json> json = decode(text);
  if (!json || !json->is_object()) {
    return std::nullopt;
  }
  Values values;
  values.rememberSdPreset = isTrue(*json, "rememberSdPreset");
  values.sdAutoStartNextTime = isTrue(*json, "sdAutoStartNextTime");
  values.sdImportFullCard = isTrue(*json, "sdImportFullCard");
  values.sdPreferredPresetId = textOf(*json, "sdPreferredPresetId");
  values.startMinimizedToTray = isTrue(*json, "startMinimizedToTray");
  values.hasSeenOnboarding = isTrue(*json, "hasSeenOnboarding");
  values.lastFolders = foldersOf(*json);
  values.recentJobCodes = jobCodesOf(*json);
  return values;
}

QByteArray AppSettings::serialize(const Values& values) {
  Json json = Json::object();
  json["rememberSdPreset"] = values.rememberSdPreset;
  json["sdAutoStartNextTime"] = values.sdAutoStartNextTime;
  json["sdImportFullCard"] = values.sdImportFullCard;
  if (values.sdPreferredPresetId) {
    json["sdPreferredPresetId"] = values.sdPreferredPresetId->toStdString();
  } else {
    json["sdPreferredPresetId"] = nullptr;
  }
  json["startMinimizedToTray"] = values.startMinimizedToTray;
  json["hasSeenOnboarding"] = values.hasSeenOnboarding;
  // Written once a folder has been chosen: until then the file is as older versions wrote it.
  if (!values.lastFolders.isEmpty()) {
    Json folders = Json::object();
    for (auto it = values.lastFolders.cbegin(); it != values.lastFolders.cend(); ++it) {
      folders[it.key().toStdString()] = it.value().toStdString();
    }
    json["lastFolders"] = std::move(folders);
  }
  if (!values.recentJobCodes.isEmpty()) {
    Json codes = Json::array();
    for (const QString& code : values.recentJobCodes) {
      codes.push_back(code.toStdString());
    }
    json["recentJobCodes"] = std::move(codes);
  }
  return QByteArray::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace corvanta
