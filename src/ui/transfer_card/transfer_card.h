#pragma once

#include "models/transfer_preset.h"
#include "ui/transfer_card/transfer_card_inputs.h"
#include "ui/widgets/repeat_guard.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace corvanta {

class Badge;
class Clock;
class FlowLayout;
class FolderPicker;
class PathTile;
class PresetDropdown;
class PresetStore;
class QuickPresetButton;
class SmallChipButton;
class StatusLine;
class TransferEngine;

// The panel on which the user sets up a transfer by hand: a preset, a source and a destination,
// then "Start Transfer" or "Add to Queue"; up to three quick presets that ask for the folders and
// add a job in one step; and "Manage", which opens the presets dialog. A view over the preset
// store, redrawn whenever the store announces a change: it holds only the two folders, never a
// preset. It scrolls when its height is limited.
class TransferCard final : public QWidget {
  Q_OBJECT

public:
  static constexpr int quickPresetsPerRow = 3;
  static constexpr int quickPresetGap = 10;

  // `folderPicker` may be null: nothing is then chosen. `clock` gives the date of the computed
  // destinations.
  TransferCard(TransferEngine& engine, PresetStore& presets,
               std::shared_ptr<FolderPicker> folderPicker, QWidget* parent = nullptr);
  TransferCard(TransferEngine& engine, PresetStore& presets,
               std::shared_ptr<FolderPicker> folderPicker, const Clock& clock,
               QWidget* parent = nullptr);

  void setInputs(const TransferCardInputs& inputs);
  const TransferCardInputs& inputs() const { return m_inputs; }

  const std::optional<QString>& source() const { return m_source; }
  const std::optional<QString>& destination() const { return m_destination; }

  // The user's actions. Each completes when its pickers and dialogs have closed.
  QCoro::Task<void> pickSource();
  QCoro::Task<void> pickDestination();
  // A file or folder dropped on the Source or Destination tile: the folder (a file's own) becomes
  // the source or the destination, as if picked; a path that does not exist changes nothing.
  QCoro::Task<void> takeDroppedPath(const QString& path, bool asSource);
  // The selected preset's destination for the present source, when it has a base destination.
  // Without one, a destination that a preset computed goes (it names another preset's folder,
  // often the card it was computed for); a folder the user picked stays.
  void applyPresetDestinationIfPossible();
  // "Start Transfer" (start now) and "Add to Queue": a job from the two folders and the preset
  // selected at this moment, or the defaults; with `selectedFiles` (relative to the source), a job
  // for those files alone. When the preset's file names hold {JOB}, the job code is asked for
  // first; cancelled, no job is added. Completes when the job has been added or not. Never throws.
  QCoro::Task<void> addJob(bool startNow, const QStringList& selectedFiles = {});
  // "Choose files…": the grid of the source's files; "Import selected" there starts a job for the
  // checked ones (asking for the destination first when there is none). Completes when the grid
  // has closed.
  QCoro::Task<void> chooseFiles();
  QCoro::Task<void> runQuickPreset(const QString& presetId);
  QCoro::Task<void> openManagePresets();

  QToolButton* advancedButton() const { return m_advanced; }
  StatusLine* statusLine() const { return m_statusLine; }
  PresetDropdown* presetDropdown() const { return m_dropdown; }
  SmallChipButton* manageButton() const { return m_manage; }
  QWidget* quickPresetsSection() const { return m_quickSection; }
  const QList<QuickPresetButton*>& quickPresetButtons() const { return m_quickButtons; }
  PathTile* sourceTile() const { return m_sourceTile; }
  QPushButton* chooseFilesButton() const { return m_chooseFiles; }
  PathTile* destinationTile() const { return m_destinationTile; }
  // The summary pills' texts, in order.
  QStringList summary() const;
  // Shown while the selected preset's backup destination for the source is the source or inside
  // it; Start and Add to Queue are refused then.
  QLabel* backupWarning() const { return m_backupWarning; }
  QPushButton* startButton() const { return m_start; }
  QPushButton* queueButton() const { return m_queue; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

Q_SIGNALS:
  // The "Advanced" button: the settings sheet is asked for.
  void openAdvancedRequested();
  // A job was added with this code for its file names' {JOB}: it is to be offered next time.
  void jobCodeUsed(const QString& code);

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Shows the store's present state and the two folders.
  void refresh();
  void refreshQuickPresets(const QList<TransferPreset>& presets);
  void refreshSummary(const std::optional<TransferPreset>& selected);
  void heightMayHaveChanged();
  // Looks, on the I/O pool, whether the selected preset's backup destination for the source is
  // the source or inside it, when either changed since the last look.
  QCoro::Task<void> lookAtBackupPlace();
  // The code for the preset's {JOB}, asked over the window: empty when its file names hold none,
  // none when the question was cancelled. A code given is announced (jobCodeUsed).
  QCoro::Task<std::optional<QString>> askJobCode(const TransferPreset& preset);
  // Opens the folder picker for one of the folder_purpose values.
  QCoro::Task<std::optional<QString>> chooseFolder(const char* purpose);

  TransferEngine& m_engine;
  PresetStore& m_presets;
  std::shared_ptr<FolderPicker> m_folderPicker;
  const Clock& m_clock;
  TransferCardInputs m_inputs;
  std::optional<QString> m_source;
  std::optional<QString> m_destination;
  bool m_destinationComputed = false;  // by a preset, rather than picked by the user
  bool m_backupOnSource = false;
  QString m_backupPlaceLookedAt;  // the source and the backup destination of the latest look

  QScrollArea* m_scroll;
  QWidget* m_body;
  QToolButton* m_advanced;
  StatusLine* m_statusLine;
  PresetDropdown* m_dropdown;
  SmallChipButton* m_manage;
  QWidget* m_quickSection;
  QWidget* m_quickRow;
  QList<QuickPresetButton*> m_quickButtons;
  PathTile* m_sourceTile;
  QPushButton* m_chooseFiles;
  PathTile* m_destinationTile;
  QWidget* m_summary;
  FlowLayout* m_summaryLayout;
  QList<Badge*> m_badges;
  QLabel* m_backupWarning;
  QPushButton* m_start;
  QPushButton* m_queue;
  RepeatGuard m_startRepeats;
  RepeatGuard m_queueRepeats;
};

}  // namespace corvanta
