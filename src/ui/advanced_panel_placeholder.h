#pragma once

#include "ui/advanced_panel_inputs.h"

#include <QWidget>

namespace corvanta {

// The advanced panel's place in the settings sheet, until the panel itself fills it: its title,
// 300 wide, with the inputs it will show.
class AdvancedPanelPlaceholder final : public QWidget {
  Q_OBJECT

public:
  static constexpr int panelWidth = 300;

  explicit AdvancedPanelPlaceholder(QWidget* parent = nullptr);

  void setInputs(const AdvancedPanelInputs& inputs) { m_inputs = inputs; }
  const AdvancedPanelInputs& inputs() const { return m_inputs; }

private:
  AdvancedPanelInputs m_inputs;
};

}  // namespace corvanta
