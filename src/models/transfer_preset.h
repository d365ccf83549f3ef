#pragma once

#include "models/date_source.h"
#include "models/duplicate_action.h"
#include "models/sort_mode.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvanta {

// A transfer's settings stored under a name. An immutable value: a change is made by building a
// new preset from `fields()` and handing it to the preset store, which replaces the old one whole.
class TransferPreset final {
public:
  // Every field, in the order of the presets file. The defaults are those a preset object read
  // from the file gets for missing keys.
  struct Fields {
    QString id;  // never empty in the store: "basic", "default" or a creation time in ms
    QString name = QStringLiteral("Preset");
    DuplicateAction duplicateAction = DuplicateAction::rename;
    SortMode sortMode = SortMode::none;
    DateSource dateSource = DateSource::fileTime;  // the date folders' date, for the Date layout
    QString baseDestinationPath;                   // blank: the destination is chosen by hand
    QString destinationSubfolderTemplate;  // with {YYYY}, {MM}, {DD}, {DATE}, {SOURCE_NAME},
                                           // {CARD_NAME}
    QStringList includeExtensions;         // empty: all files
    QStringList excludeFolders;            // empty: none
    bool autoStart = false;
    bool isSystemPreset = false;
    bool isEditable = true;
    bool isDeletable = true;
    // Leaves out what the import history holds (see JobRequest::onlyNewFiles).
    bool onlyNewFiles = false;
    // Where a second copy of every file goes, under the same subfolder template; blank: none.
    QString backupDestinationPath;
    // How many drives must hold a verified copy of every file of a card before it is called safe
    // to format: 1 or 2; none: 2 with a backup destination, else 1 (see requiredCopies()).
    std::optional<int> requiredCopies;
    // Ejects a removable source once a job from it has completed and nothing else queued reads it.
    bool ejectWhenDone = false;
    // The copies' file names (see JobRequest::fileNameTemplate); blank: the sources' names.
    QString fileNameTemplate;
    // Hash lists and a report beside the copies (see JobRequest::writeManifests).
    bool writeManifests = false;

    bool operator==(const Fields&) const = default;
  };

  TransferPreset() = default;
  explicit TransferPreset(Fields fields) : m_fields(std::move(fields)) {}

  const Fields& fields() const { return m_fields; }
  const QString& id() const { return m_fields.id; }
  const QString& name() const { return m_fields.name; }
  DuplicateAction duplicateAction() const { return m_fields.duplicateAction; }
  SortMode sortMode() const { return m_fields.sortMode; }
  DateSource dateSource() const { return m_fields.dateSource; }
  const QString& baseDestinationPath() const { return m_fields.baseDestinationPath; }
  const QString& destinationSubfolderTemplate() const {
    return m_fields.destinationSubfolderTemplate;
  }
  const QStringList& includeExtensions() const { return m_fields.includeExtensions; }
  const QStringList& excludeFolders() const { return m_fields.excludeFolders; }
  bool autoStart() const { return m_fields.autoStart; }
  bool isSystemPreset() const { return m_fields.isSystemPreset; }
  bool isEditable() const { return m_fields.isEditable; }
  bool isDeletable() const { return m_fields.isDeletable; }
  bool onlyNewFiles() const { return m_fields.onlyNewFiles; }
  const QString& backupDestinationPath() const { return m_fields.backupDestinationPath; }
  // The drives "safe to format" needs: the stored choice, else 2 with a backup destination, else 1.
  int requiredCopies() const;
  bool ejectWhenDone() const { return m_fields.ejectWhenDone; }
  const QString& fileNameTemplate() const { return m_fields.fileNameTemplate; }
  bool writeManifests() const { return m_fields.writeManifests; }

  bool operator==(const TransferPreset&) const = default;

  // The built-in preset "basic" ("Basic"), which can be neither changed nor deleted.
  static TransferPreset builtIn();
  // The custom preset "default" ("Custom") seeded on first run.
  static TransferPreset seededCustom();

  // The preset as a presets-file object: every field, in order; enumerations by their stored
  // names, lists as arrays of strings. "dateSource" is written only when it is not the file's
  // time, so that files stay as they were for whoever does not use it.
  nlohmann::ordered_json toJson() const;

  // A preset read from a presets-file element by the file's reading rules; none when the element
  // is not an object. The id may come out empty: the store leaves such presets out.
  static std::optional<TransferPreset> fromJson(const nlohmann::ordered_json& value);

  // A list read from a file value: each element of an array in its text form (null gives the text
  // null); anything that is not an array gives an empty list.
  static QStringList stringList(const nlohmann::ordered_json& value);

private:
  Fields m_fields;
};

}  // namespace corvanta
