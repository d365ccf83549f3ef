#pragma once

#include "models/transfer_preset.h"
#include "platform/clock.h"
#include "platform/fs/data_file.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvanta {

// Owns the application's presets: the ordered list, which one is selected, the built-in "Basic"
// preset and the presets seeded on first run, and their file "presets.json". One store per process.
// Creating it starts loading the file without waiting; until that ends the list is empty and
// nothing is selected. Each operation that changes something makes the change and emits `changed`
// before it returns; the returned task completes when the write of the file that follows has
// ended. Requests that cannot be carried out are ignored without notification or write.
class PresetStore final : public QObject {
  Q_OBJECT

public:
  struct Options {
    QString filePath = defaultFilePath();
    const Clock* clock = &Clock::system();
  };

  // The presets and the selection as the file gives them.
  struct Contents {
    QList<TransferPreset> presets;
    std::optional<QString> selectedPresetId;

    bool operator==(const Contents&) const = default;
  };

  // The application's store, with its file in the application data folder.
  explicit PresetStore(QObject* parent = nullptr);
  explicit PresetStore(Options options, QObject* parent = nullptr);

  const QString& filePath() const { return m_file.path(); }
  // The file has been read into the store (its write may still be under way).
  bool isLoaded() const { return m_loaded; }
  // Completes once the load and the write that follows it have ended.
  QCoro::Task<void> whenLoaded();
  // A change's save is running; `savesFinished` is emitted when the last running one ends.
  bool isSaving() const { return m_savesRunning > 0; }

  // A copy of the list, in list order: later changes do not show in it.
  QList<TransferPreset> presets() const { return m_contents.presets; }
  const std::optional<QString>& selectedPresetId() const { return m_contents.selectedPresetId; }
  // The first preset with the selected id; the first preset when nothing is selected or no preset
  // has that id; none when the list is empty.
  std::optional<TransferPreset> selectedPreset() const;
  // The preset with this id, if the store holds one.
  std::optional<TransferPreset> presetWithId(const QString& id) const;

  // Selects the preset with that id; nothing when the id is none or no preset has it.
  QCoro::Task<void> selectPreset(const std::optional<QString>& id);
  // Appends the preset (its id is not checked); selects it only when nothing is selected.
  QCoro::Task<void> addPreset(const TransferPreset& preset);
  // Replaces the first preset with the same id, in place, as a whole; nothing when no preset has
  // the id or it is a system preset that is not editable.
  QCoro::Task<void> updatePreset(const TransferPreset& preset);
  // Removes every preset with that id; nothing when the first of them is a system preset or not
  // deletable. A deleted selection moves to the first preset of the list.
  QCoro::Task<void> deletePreset(const QString& id);

  // An id for a new preset: the current time in milliseconds since the epoch, in decimal; a later
  // value when that one is taken or was given before, so quick creations still get ids of their
  // own.
  QString newPresetId();

  // "presets.json" in the application data folder. Creates nothing.
  static QString defaultFilePath();

  // What loading makes of a file: `content` none when the file does not exist (the seeded
  // defaults). The reading rules, the built-in preset and the selection repair all apply.
  // `keepAside`, when given, tells whether the content could not be used as a presets file at all,
  // so that its replacement should keep a copy of it.
  static Contents contentsOfFile(const std::optional<QByteArray>& content,
                                 bool* keepAside = nullptr);
  // The file read by the same rules, never written and its folder never created: a missing file
  // gives the seeded defaults, an unreadable one what an undecodable one gives. Blocking: for the
  // command line, or for work on the I/O pool.
  static Contents readFile(const QString& path);
  // The file's compact text: "selectedPresetId", then "presets".
  static QByteArray serialize(const Contents& contents);

Q_SIGNALS:
  // The list or the selection changed, the load included.
  void changed();
  // The load and the write that follows it have ended.
  void loadFinished();
  void savesFinished();

private:
  QCoro::Task<void> load();
  QCoro::Task<void> notifyAndSave();
  std::optional<qsizetype> indexOf(const QString& id) const;

  DataFile m_file;
  const Clock* m_clock;
  Contents m_contents;
  bool m_loaded = false;
  bool m_loadFinished = false;
  int m_savesRunning = 0;
  qint64 m_lastIdMs = 0;
};

}  // namespace corvanta
