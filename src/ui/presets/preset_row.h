#pragma once

#include "models/transfer_preset.h"

#include <QAbstractButton>

class QToolButton;

namespace corvanta {

class ElidedLabel;

// A preset's row in the presets dialog: a check mark when it is the selected preset (an empty
// ring otherwise), its name in bold with a "Basic" pill for a system preset, a two-line summary,
// and the "Edit" and "Delete" buttons where the preset allows them. Tapping the row elsewhere
// asks for it to be selected. A screen reader reads the name, the summary and the checked state.
class PresetRow final : public QAbstractButton {
  Q_OBJECT

public:
  PresetRow(const TransferPreset& preset, bool selected, QWidget* parent = nullptr);

  const QString& presetId() const { return m_id; }
  bool isSelected() const { return isChecked(); }
  QString summary() const;
  // The summary's lines as drawn: at most two, the last cut with "…" when it goes on.
  QStringList shownSummary() const;
  // Null where the preset allows no change or no deletion.
  QToolButton* editButton() const { return m_edit; }
  QToolButton* deleteButton() const { return m_delete; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

Q_SIGNALS:
  void editRequested(const QString& id);
  void deleteRequested(const QString& id);

protected:
  void paintEvent(QPaintEvent* event) override;
  // The check mark follows the store, not the taps.
  void nextCheckState() override {}

private:
  QString m_id;
  ElidedLabel* m_summary;
  QToolButton* m_edit = nullptr;
  QToolButton* m_delete = nullptr;
};

}  // namespace corvanta
