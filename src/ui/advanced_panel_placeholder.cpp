/*
 * Shows a bold title in a column of fixed width and displays nothing of the inputs it stores.
 */
#include "ui/advanced_panel_placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

AdvancedPanelPlaceholder::AdvancedPanelPlaceholder(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("advancedPanel"));
  setFixedWidth(panelWidth);
  auto* title = new QLabel(tr("Advanced"), this);
  QFont font = title->font();
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(title);
  // Takes the spare height, which keeps the title at the top.
  layout->addStretch(1);
}

}  // namespace corvanta
