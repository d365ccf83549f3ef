#pragma once

#include "ui/dialogs/modal_dialog.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

class FolderPicker;
class PresetRow;
class PresetStore;

// The presets dialog: every preset of the store in a row, the selected one marked; tapping a row
// selects it, "Edit" and "Delete" change the store at once, "New preset" adds one through the
// preset editor. It shows the store's present state and has no save step of its own. It is drawn
// inside its page; "Close", a click outside and Escape close it.
class ManagePresetsDialog final : public ModalDialog {
  Q_OBJECT

public:
  static constexpr int contentWidth = 512;

  ManagePresetsDialog(PresetStore& presets, std::shared_ptr<FolderPicker> folderPicker,
                      QWidget* page);

  const QList<PresetRow*>& rows() const { return m_rows; }
  // "No presets", shown while the store holds none.
  QLabel* emptyText() const { return m_empty; }
  QPushButton* newPresetButton() const { return m_new; }
  QPushButton* closeButton() const { return m_close; }

  QCoro::Task<void> newPreset();
  QCoro::Task<void> editPreset(const QString& id);
  QCoro::Task<void> deletePreset(const QString& id);

private:
  void rebuild();

  PresetStore& m_presets;
  std::shared_ptr<FolderPicker> m_folderPicker;
  QVBoxLayout* m_list;
  QList<PresetRow*> m_rows;
  QList<QWidget*> m_dividers;
  QLabel* m_empty;
  QPushButton* m_new;
  QPushButton* m_close;
};

}  // namespace corvanta
