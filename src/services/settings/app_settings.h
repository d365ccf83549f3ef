#pragma once

#include "platform/clock.h"
#include "platform/fs/data_file.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvanta {

// The folder of the shell's settings file: the application data folder. Creates nothing.
QString appSettingsDir();

// The settings file "app_settings.json" in `folder`. Creates the folder (with any missing parents)
// before returning; throws FileError when it cannot. Blocking: for the entry, before the event
// loop runs, and for work on the I/O pool.
QString settingsFile(const QString& folder = appSettingsDir());

// "startMinimizedToTray" read straight from the settings file: true only when the file holds an
// object whose member is the JSON value true; any failure gives false. Creates the folder.
// Blocking: the entry calls it before any screen exists and before the event loop runs.
bool readStartMinimizedSetting(const QString& folder = appSettingsDir());

// The shell's user settings and their file, "app_settings.json". The owner changes the values and
// saves after each change; `changed` is emitted whenever the values change, a load included.
class AppSettings final : public QObject {
  Q_OBJECT

public:
  static constexpr int maxRecentJobCodes = 5;

  struct Values {
    bool rememberSdPreset = false;
    bool sdAutoStartNextTime = false;
    bool sdImportFullCard = false;
    std::optional<QString> sdPreferredPresetId;
    bool startMinimizedToTray = false;
    bool hasSeenOnboarding = false;
    // The folder last chosen in the folder picker for each purpose ("source", "destination", ...),
    // where the picker opens the next time.
    QMap<QString, QString> lastFolders;
    // The job codes last typed for a file-name template's {JOB}, newest first, at most
    // `maxRecentJobCodes`, each once.
    QStringList recentJobCodes;

    // The card automation's rules, which every change of these values keeps: auto-start implies
    // remembering, and a preset is remembered only while remembering is on.
    // Remember off forgets the preset and turns auto-start off.
    void setRememberSdPreset(bool on);
    // Auto-start on turns remember on; off leaves remember as it is.
    void setSdAutoStartNextTime(bool on);
    // Remember, auto-start and the full card off, and no preset remembered.
    void forgetSdAutomation();
    // What "Import now" of the card dialog records: the preset is remembered only with remember
    // on, and auto-start without remember ends with both off.
    void recordCardChoice(const QString& presetId, bool remember, bool autoStartNextTime,
                          bool fullCard);
    // Puts `code` first among the recent job codes (once, ignoring case), keeping the newest
    // `maxRecentJobCodes`.
    void recordJobCode(const QString& code);

    bool operator==(const Values&) const = default;
  };

  explicit AppSettings(QString folder = appSettingsDir(), const Clock& clock = Clock::system(),
                       QObject* parent = nullptr);

  const QString& filePath() const { return m_file.path(); }
  const Values& values() const { return m_values; }
  // Sets the values (emitting `changed` when they differ); does not save.
  void setValues(const Values& values);

  // Reads the file into the values (creating the folder first). Returns true when the file held
  // an object and the values were set from it. No file, an unreadable one, or one whose top level
  // is not a JSON object leaves the values as they were; an unreadable or malformed file is kept
  // aside before the next save replaces it.
  QCoro::Task<bool> load();
  // A load has ended, whatever it found: saves write from now on.
  bool isLoaded() const { return m_loaded; }

  // Rewrites the file whole with the current values. Writes are serialized and atomic: of quick
  // saves the file ends with the latest values and never holds a mix. Until a load has ended
  // nothing is written, since the values would replace a file not yet read. False when nothing
  // was written; callers need not look.
  QCoro::Task<bool> save();
  // A save is running; `savesFinished` is emitted when the last running one ends.
  bool isSaving() const { return m_savesRunning > 0; }

  // The values of a settings file's text by the reading rules; none when the text is not JSON or
  // its top level is not an object.
  static std::optional<Values> parse(const QByteArray& text);
  // The file's compact text: the six settings in their fixed order, then "lastFolders" (an object
  // of texts) once a folder has been chosen, and "recentJobCodes" (a list of texts) once a code
  // has been typed.
  static QByteArray serialize(const Values& values);

Q_SIGNALS:
  void changed();
  void savesFinished();

private:
  QString m_folder;
  DataFile m_file;
  Values m_values;
  bool m_loaded = false;
  int m_savesRunning = 0;
};

}  // namespace corvanta
