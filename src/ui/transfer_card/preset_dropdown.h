#pragma once

#include "models/transfer_preset.h"

#include "ui/widgets/focus_wheel_combo_box.h"

#include <QList>

#include <optional>

namespace corvanta {

// The transfer card's drop-down over the store's presets, in list order: each entry shows the
// preset's name, cut with an ellipsis, and a "Basic" pill after a system preset's. The entry's
// value is the preset's id. With no presets nothing is shown and it cannot be opened.
class PresetDropdown final : public FocusWheelComboBox {
  Q_OBJECT

public:
  static constexpr int height = 40;

  explicit PresetDropdown(QWidget* parent = nullptr);

  // Lists the presets and shows the one with `shownId` (the first when none has it), without
  // announcing a choice.
  void setPresets(const QList<TransferPreset>& presets, const std::optional<QString>& shownId);
  // The id of the entry shown; none when the list is empty.
  std::optional<QString> shownId() const;

  void showPopup() override;

Q_SIGNALS:
  // The user chose the entry with this id.
  void presetChosen(const QString& id);
};

}  // namespace corvanta
