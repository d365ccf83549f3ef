#pragma once

#include "models/transfer_preset.h"

#include <QAbstractButton>

namespace corvanta {

// A quick preset on the transfer card: a framed tappable box with an icon (a sparkle when the
// preset filters extensions, else a lightning bolt), the preset's name in bold and below it what
// pressing it does: "Start now" or "Queue".
class QuickPresetButton final : public QAbstractButton {
  Q_OBJECT

public:
  explicit QuickPresetButton(const TransferPreset& preset, QWidget* parent = nullptr);

  const TransferPreset& preset() const { return m_preset; }
  // "Start now" or "Queue".
  QString modeText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  TransferPreset m_preset;
};

}  // namespace corvanta
