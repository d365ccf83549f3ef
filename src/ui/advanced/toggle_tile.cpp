/*
 * Builds a card with a title, an explanatory line and a switch, and keeps the line in step with
 * the value shown. A flip is only passed on as a request through flipped; neither the line nor the
 * stored wording changes at that point. The owner answers with setValue, which sets the switch and
 * picks the matching line.
 */
#include "ui/advanced/toggle_tile.h"

#include "ui/theme.h"
#include "ui/widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

ToggleTile::ToggleTile(const QString& title, const QString& lineWhenOn, const QString& lineWhenOff,
                       QWidget* parent)
    : QFrame(parent),
      m_lineWhenOn(lineWhenOn),
      m_lineWhenOff(lineWhenOff),
      m_title(new QLabel(title, this)),
      m_line(new QLabel(this)),
      m_switch(new ToggleSwitch(this)) {
  setObjectName(QStringLiteral("toggleTile"));
  setProperty("card", true);
  QFont bold = m_title->font();
  bold.setWeight(QFont::DemiBold);
  m_title->setFont(bold);
  m_title->setObjectName(QStringLiteral("toggleTitle"));
  m_title->setWordWrap(true);
  m_line->setObjectName(QStringLiteral("toggleLine"));
  m_line->setWordWrap(true);
  QPalette dim = m_line->palette();
  dim.setColor(QPalette::WindowText, theme::white(theme::tertiaryTextOpacity));
  m_line->setPalette(dim);
  m_switch->setAccessibleName(title);
  connect(m_switch, &ToggleSwitch::flipRequested, this, &ToggleTile::flipped);

  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  text->addWidget(m_title);
  text->addWidget(m_line);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 10, 10);
  row->setSpacing(10);
  row->addLayout(text, 1);
  row->addWidget(m_switch, 0, Qt::AlignVCenter);
  // Gives the line and the switch's accessible description their off wording before the owner
  // supplies a value.
  setValue(false);
}

void ToggleTile::setValue(bool on) {
  m_switch->setChecked(on);
  const QString& line = on ? m_lineWhenOn : m_lineWhenOff;
  // The description is tied to the visible line, so repeating a value touches neither.
  if (m_line->text() != line) {
    m_line->setText(line);
    m_switch->setAccessibleDescription(line);
  }
}

QString ToggleTile::title() const {
  return m_title->text();
}

QString ToggleTile::line() const {
  return m_line->text();
}

}  // namespace corvanta
