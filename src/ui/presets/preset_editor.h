#pragma once

#include "models/transfer_preset.h"
#include "ui/dialogs/modal_dialog.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvanta {

class FolderPicker;
class ToggleSwitch;

// The preset editor: a dialog over the presets dialog with the preset's name, base destination
// (typed or picked), subfolder template, filters, duplicate action, sort mode, where the date
// folders' dates come from (shown while the sort mode is Date) and auto-start.
// "Save" gives back a new preset built from the inputs, checking only that a backup destination is
// not on a camera card (the one thing about it a preset without a source can tell); the close icon,
// "Cancel", a click outside and Escape give back none. Drawn inside its page, above whatever
// dialog is already there.
class PresetEditor final : public ModalDialog {
  Q_OBJECT

public:
  static constexpr int contentWidth = 512;
  // The height the fields ask for, scrolled beyond that.
  static constexpr int fieldsHeight = 480;

  // `preset` none: a new preset, whose id `newId` gives when it is saved.
  PresetEditor(const std::optional<TransferPreset>& preset,
               std::shared_ptr<FolderPicker> folderPicker, std::function<QString()> newId,
               QWidget* page);

  // Opens the editor modal over `page`; completes with the saved preset, or none when it was
  // cancelled or went with its page.
  static QCoro::Task<std::optional<TransferPreset>> openPresetEditor(
      QWidget* page, const std::optional<TransferPreset>& preset,
      const std::shared_ptr<FolderPicker>& folderPicker, const std::function<QString()>& newId);

  // The preset the inputs describe.
  TransferPreset buildPreset() const;
  // The folder picker for the base destination: a chosen folder replaces the input's text.
  QCoro::Task<void> pickBase();
  // The same for the backup destination.
  QCoro::Task<void> pickBackup();

  QLineEdit* nameInput() const { return m_name; }
  QLineEdit* baseInput() const { return m_base; }
  QLineEdit* backupInput() const { return m_backup; }
  QLineEdit* templateInput() const { return m_template; }
  // The copies' file name template, and under it what it makes of a sample photo, or why it is
  // refused (Save is refused with it).
  QLineEdit* fileNameTemplateInput() const { return m_fileNames; }
  QLabel* fileNameExample() const { return m_fileNamesExample; }
  QLineEdit* includeInput() const { return m_include; }
  QLineEdit* excludeInput() const { return m_exclude; }
  QComboBox* duplicatesInput() const { return m_duplicates; }
  QComboBox* sortInput() const { return m_sort; }
  QComboBox* dateFromInput() const { return m_dateFrom; }
  // The "Date from" caption and choice, shown while Sort is Date.
  QWidget* dateFromField() const { return m_dateFromField; }
  ToggleSwitch* autoStartInput() const { return m_autoStart; }
  QCheckBox* onlyNewFilesInput() const { return m_onlyNew; }
  // The drives "safe to format" needs: the first item follows the backup destination.
  QComboBox* requiredCopiesInput() const { return m_requiredCopies; }
  QCheckBox* ejectWhenDoneInput() const { return m_ejectWhenDone; }
  QPushButton* pickButton() const { return m_pick; }
  QPushButton* pickBackupButton() const { return m_pickBackup; }
  QToolButton* closeButton() const { return m_closeIcon; }
  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* saveButton() const { return m_save; }
  // Shown, and Save refused, while the backup destination is on a camera card.
  QLabel* backupWarning() const { return m_backupWarning; }
  // What "Save" gave back; none before it, or when the editor was cancelled.
  const std::optional<TransferPreset>& savedPreset() const { return m_saved; }

private:
  QCoro::Task<void> pickInto(QLineEdit* input, const char* purpose);
  void save();
  QCoro::Task<void> saveUnlessBackupOnCard(const TransferPreset& preset);
  // Shows what the file name template makes of a sample photo; false when it is refused.
  bool showFileNameExample();

  std::optional<TransferPreset> m_saved;
  std::optional<TransferPreset> m_original;
  std::shared_ptr<FolderPicker> m_folderPicker;
  std::function<QString()> m_newId;
  QLineEdit* m_name;
  QLineEdit* m_base;
  QPushButton* m_pick;
  QLineEdit* m_backup;
  QPushButton* m_pickBackup;
  QLabel* m_backupWarning;
  bool m_lookingAtBackup = false;
  QLineEdit* m_template;
  QLineEdit* m_include;
  QLineEdit* m_exclude;
  QComboBox* m_duplicates;
  QComboBox* m_sort;
  QWidget* m_dateFromField;
  QComboBox* m_dateFrom;
  ToggleSwitch* m_autoStart;
  QCheckBox* m_onlyNew;
  QComboBox* m_requiredCopies;
  QCheckBox* m_ejectWhenDone;
  QToolButton* m_closeIcon;
  QPushButton* m_cancel;
  QPushButton* m_save;
  QLineEdit* m_fileNames;
  QLabel* m_fileNamesExample;
};

}  // namespace corvanta
