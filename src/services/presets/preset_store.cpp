#include "services/presets/preset_store.h"

#include "platform/app_data.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/json_reading.h"
#include "platform/paths.h"

#include <QDebug>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>

namespace corvanta {

namespace {

using Json = nlohmann::ordered_json;
using Contents = PresetStore::Contents;

const QString builtInId = QStringLiteral("basic");
const QString seededId = QStringLiteral("default");

// What reading the file gave: no file, a file that could not be read or decoded, or its JSON.
struct FileReading {
  enum class Kind { missing, failed, decoded } kind = Kind::missing;
  Json value;
};

FileReading decodeFile(const std::optional<QByteArray>& content) {
  if (!content) {
    return {};
  }
  std::optional<Json> value = parseJsonDocument(*content);
  if (!value) {
    return {FileReading::Kind::failed, {}};
  }
  return {FileReading::Kind::decoded, std::move(*value)};
}

qsizetype firstWithId(const QList<TransferPreset>& presets, const QString& id) {
  const auto found =
      std::find_if(presets.cbegin(), presets.cend(),
                   [&id](const TransferPreset& preset) { return preset.id() == id; });
  return found == presets.cend() ? -1 : found - presets.cbegin();
}

// The built-in preset replaces the first stored "basic" at its place, or is put in front (and
// selected when nothing is).
void ensureBasicPresetExists(Contents& contents) {
  const qsizetype at = firstWithId(contents.presets, builtInId);
  if (at >= 0) {
    contents.presets[at] = TransferPreset::builtIn();
    return;
  }
  contents.presets.prepend(TransferPreset::builtIn());
  if (!contents.selectedPresetId) {
    contents.selectedPresetId = builtInId;
  }
}

// "Basic", and "Custom" unless a custom preset exists.
void seedDefaultPresetsIfNeeded(Contents& contents) {
  ensureBasicPresetExists(contents);
  const bool anyCustom =
      std::any_of(contents.presets.cbegin(), contents.presets.cend(),
                  [](const TransferPreset& preset) { return !preset.isSystemPreset(); });
  if (anyCustom) {
    return;
  }
  contents.presets.append(TransferPreset::seededCustom());
  if (!contents.selectedPresetId) {
    contents.selectedPresetId = seededId;
  }
}

// A selection that names no preset moves to the first one (none when there is none).
void repairSelection(Contents& contents) {
  if (contents.selectedPresetId && firstWithId(contents.presets, *contents.selectedPresetId) >= 0) {
    return;
  }
  contents.selectedPresetId = contents.presets.isEmpty()
                                  ? std::nullopt
                                  : std::optional<QString>(contents.presets.first().id());
}

// The load's reading steps on the store's contents. Returns whether the file held nothing usable
// as a presets file (so its replacement keeps a copy of it).
bool applyReading(Contents& contents, const FileReading& reading) {
  switch (reading.kind) {
    case FileReading::Kind::missing:
      seedDefaultPresetsIfNeeded(contents);
      return false;
    case FileReading::Kind::failed:
      if (contents.presets.isEmpty()) {
        seedDefaultPresetsIfNeeded(contents);
      }
      ensureBasicPresetExists(contents);
      repairSelection(contents);
      return true;
    case FileReading::Kind::decoded:
      break;
  }
  bool keepAside = true;
  const Json& top = reading.value;
  if (top.is_object()) {
    const auto presets = top.find("presets");
    if (presets != top.end() && presets->is_array()) {
      keepAside = false;
      contents.presets.clear();
      for (const Json& element : *presets) {
        std::optional<TransferPreset> preset = TransferPreset::fromJson(element);
        if (preset && !preset->id().isEmpty()) {
          contents.presets.append(std::move(*preset));
        }
      }
    }
    const auto selected = top.find("selectedPresetId");
    contents.selectedPresetId = selected == top.end() || selected->is_null()
                                    ? std::nullopt
                                    : std::optional<QString>(jsonValueText(*selected));
  }
  ensureBasicPresetExists(contents);
  repairSelection(contents);
  return keepAside;
}

}  // namespace

PresetStore::PresetStore(QObject* parent) : PresetStore(Options{}, parent) {}

PresetStore::PresetStore(Options options, QObject* parent)
    : QObject(parent), m_file(options.filePath, *options.clock), m_clock(options.clock) {
  load();  // not awaited: the store's changed, and whenLoaded()
}

std::optional<TransferPreset> PresetStore::selectedPreset() const {
  const QList<TransferPreset>& presets = m_contents.presets;
  if (m_contents.selectedPresetId) {
    const qsizetype at = firstWithId(presets, *m_contents.selectedPresetId);
    if (at >= 0) {
      return presets[at];
    }
  }
  return presets.isEmpty() ? std::nullopt : std::optional<TransferPreset>(presets.first());
}

std::optional<TransferPreset> PresetStore::presetWithId(const QString& id) const {
  const qsizetype at = firstWithId(m_contents.presets, id);
  return at >= 0 ? std::optional<TransferPreset>(m_contents.presets[at]) : std::nullopt;
}

QCoro::Task<void> PresetStore::selectPreset(const std::optional<QString>& idArg) {
  const std::optional<QString> id = idArg;
  if (!id || firstWithId(m_contents.presets, *id) < 0) {
    co_return;
  }
  m_contents.selectedPresetId = std::move(id);
  co_await notifyAndSave();
}

QCoro::Task<void> PresetStore::addPreset(const TransferPreset& presetArg) {
  const TransferPreset preset = presetArg;
  if (!m_contents.selectedPresetId) {
    m_contents.selectedPresetId = preset.id();
  }
  m_contents.presets.append(std::move(preset));
  co_await notifyAndSave();
}

QCoro::Task<void> PresetStore::updatePreset(const TransferPreset& presetArg) {
  const TransferPreset preset = presetArg;
  const qsizetype at = firstWithId(m_contents.presets, preset.id());
  if (at < 0) {
    co_return;
  }
  const TransferPreset& current = m_contents.presets[at];
  if (current.isSystemPreset() && !current.isEditable()) {
    co_return;
  }
  m_contents.presets[at] = std::move(preset);
  co_await notifyAndSave();
}

QCoro::Task<void> PresetStore::deletePreset(const QString& idArg) {
  const QString id = idArg;
  const qsizetype at = firstWithId(m_contents.presets, id);
  if (at < 0 || m_contents.presets[at].isSystemPreset() || !m_contents.presets[at].isDeletable()) {
    co_return;
  }
  const bool wasSelected = m_contents.selectedPresetId == id;
  m_contents.presets.removeIf([&id](const TransferPreset& preset) { return preset.id() == id; });
  ensureBasicPresetExists(m_contents);
  if (wasSelected) {
    m_contents.selectedPresetId.reset();
  }
  repairSelection(m_contents);
  co_await notifyAndSave();
}

QString PresetStore::newPresetId() {
  qint64 candidate = std::max(m_clock->nowMilliseconds(), m_lastIdMs + 1);
  while (firstWithId(m_contents.presets, QString::number(candidate)) >= 0) {
    ++candidate;
  }
  m_lastIdMs = candidate;
  return QString::number(candidate);
}

QString PresetStore::defaultFilePath() {
  return joinPath(appDataDir(), QStringLiteral("presets.json"));
}

Contents PresetStore::contentsOfFile(const std::optional<QByteArray>& content, bool* keepAside) {
  Contents contents;
  const bool keep = applyReading(contents, decodeFile(content));
  if (keepAside) {
    *keepAside = keep;
  }
  return contents;
}

Contents PresetStore::readFile(const QString& path) {
  Contents contents;
  FileReading reading;
  try {
    if (file_ops::statPath(path).exists) {
      reading = decodeFile(file_ops::readWholeFile(path));
    }
  } catch (const std::exception&) {
    reading.kind = FileReading::Kind::failed;
  }
  applyReading(contents, reading);
  return contents;
}

QByteArray PresetStore::serialize(const Contents& contents) {
  Json json = Json::object();
  if (contents.selectedPresetId) {
    json["selectedPresetId"] = contents.selectedPresetId->toStdString();
  } else {
    json["selectedPresetId"] = nullptr;
  }
  Json presets = Json::array();
  for (const TransferPreset& preset : contents.presets) {
    presets.push_back(preset.toJson());
  }
  json["presets"] = std::move(presets);
  return QByteArray::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QCoro::Task<void> PresetStore::load() {
  // Nobody awaits the load: it reports what goes wrong itself.
  const QPointer<PresetStore> self(this);
  try {
    const DataFile file = m_file;
    auto read = [file]() -> QCoro::Task<FileReading> {
      const std::optional<QByteArray> content = co_await file.read();
      auto decode = [content] { return decodeFile(content); };
      co_return co_await onIoPool(decode);
    };
    FileReading reading;
    try {
      reading = co_await read();
    } catch (const std::exception& error) {
      qWarning().noquote() << "Could not read the presets file:" << error.what();
      reading.kind = FileReading::Kind::failed;
    }
    if (!self) {
      co_return;
    }
    if (applyReading(m_contents, reading)) {
      // The write below replaces what could not be used: keep a copy of it first.
      m_file.preserveBeforeNextWrite();
    }
    m_loaded = true;
    co_await notifyAndSave();
  } catch (const std::exception& error) {
    qCritical().noquote() << "Loading the presets failed:" << error.what();
  } catch (...) {
    qCritical() << "Loading the presets failed";
  }
  if (self) {
    m_loadFinished = true;
    Q_EMIT loadFinished();
  }
}

QCoro::Task<void> PresetStore::whenLoaded() {
  if (!m_loadFinished) {
    co_await qCoro(this, &PresetStore::loadFinished);
  }
}

QCoro::Task<void> PresetStore::notifyAndSave() {
  // The content is taken before the listeners run; after the write, which may end after the store
  // is gone, only the count of running saves is touched, and only while the store lives. Before
  // the load has ended nothing is written: the file has not been read yet, and the load writes the
  // state when it ends.
  const bool write = m_loaded;
  const QByteArray content = write ? serialize(m_contents) : QByteArray();
  DataFile file = m_file;
  const QPointer<PresetStore> self(this);
  if (write) {
    ++m_savesRunning;
  }
  Q_EMIT changed();
  if (write) {
    co_await file.write(content);  // a failed write is logged; the next change writes again
    if (self && --m_savesRunning == 0) {
      Q_EMIT savesFinished();
    }
  }
}

}  // namespace corvanta
