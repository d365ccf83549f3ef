/*
 * Builds the sheet's content once, in the constructor: a header that stays put above a scroll area
 * holding the given panel. A click on the close button only emits closeRequested; hiding the sheet
 * is left to whoever listens.
 */
#include "screens/settings_panel.h"

#include "ui/icons.h"
#include "ui/widgets/frameless_scroll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

SettingsPanel::SettingsPanel(QWidget* advancedPanel, QWidget* parent)
    : QWidget(parent), m_close(new QToolButton(this)), m_scroll(new QScrollArea(this)) {
  setObjectName(QStringLiteral("settingsPanel"));
  auto* title = new QLabel(tr("Settings"), this);
  title->setObjectName(QStringLiteral("settingsTitle"));
  QFont font = title->font();
  // Relative to the label's own font: 10 points become 12.5.
  font.setPointSizeF(font.pointSizeF() * 1.25);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);

  m_close->setObjectName(QStringLiteral("closeSettingsButton"));
  m_close->setIcon(icons::cross());
  m_close->setIconSize(QSize(20, 20));
  m_close->setAutoRaise(true);
  m_close->setToolTip(tr("Close"));
  m_close->setAccessibleName(tr("Close"));
  connect(m_close, &QToolButton::clicked, this, &SettingsPanel::closeRequested);

  setUpFramelessScroll(m_scroll, advancedPanel, QStringLiteral("settingsScroll"));

  auto* header = new QHBoxLayout;
  // The stretch gives the title the spare width and keeps the button at the right edge.
  header->addWidget(title, 1);
  header->addWidget(m_close);
  auto* layout = new QVBoxLayout(this);
  // No margins here, as the home screen passes settingsPadding to the frame around this panel.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addLayout(header);
  layout->addWidget(m_scroll, 1);
}

}  // namespace corvanta
