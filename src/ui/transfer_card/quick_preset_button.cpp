/*
 * Presents one preset as a two-line button. The constructor derives the text, icon and accessible
 * strings from its own copy of the preset, and paintEvent() draws from these. Later edits to the
 * caller's preset do not reach the button, so a changed preset needs a new one. Pressing it starts
 * nothing here: the base class emits its click signal, and preset() tells the listener which
 * preset is meant.
 */
#include "ui/transfer_card/quick_preset_button.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/tile_frame.h"

#include <QPainter>

namespace corvanta {

namespace {
constexpr int padding = 10;
constexpr int leadIconSize = 20;
constexpr int gap = 8;
}  // namespace

QuickPresetButton::QuickPresetButton(const TransferPreset& preset, QWidget* parent)
    : QAbstractButton(parent), m_preset(preset) {
  setText(preset.name());
  setIcon(preset.includeExtensions().isEmpty() ? icons::bolt() : icons::sparkle());
  setAccessibleName(preset.name());
  setAccessibleDescription(modeText());
  setToolTip(preset.name());
  setCursor(Qt::PointingHandCursor);
  // Ignored makes the layout disregard the width hint, so a long name cannot claim more room; it
  // is elided instead.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString QuickPresetButton::modeText() const {
  return m_preset.autoStart() ? tr("Start now") : tr("Queue");
}

QSize QuickPresetButton::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  // With a font height of 16 this is 10 + 32 + 2 + 10 = 54; the 2 is the line gap that
  // paintEvent() uses again.
  return {140, padding + metrics.height() * 2 + 2 + padding};
}

QSize QuickPresetButton::minimumSizeHint() const {
  return {padding + leadIconSize + gap + padding, sizeHint().height()};
}

void QuickPresetButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintTileFrame(painter, *this, 12);
  const QRect inner = rect().adjusted(padding, padding, -padding, -padding);
  icon().paint(&painter, QRect(inner.left(), inner.center().y() - leadIconSize / 2 + 1,
                               leadIconSize, leadIconSize));
  const QFontMetrics metrics = fontMetrics();
  const QRect nameRect(inner.left() + leadIconSize + gap, inner.top(),
                       inner.width() - leadIconSize - gap, metrics.height());
  QFont bold = font();
  bold.setWeight(QFont::DemiBold);
  painter.setFont(bold);
  painter.setPen(Qt::white);
  painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(bold).elidedText(text(), Qt::ElideRight, nameRect.width()));
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  painter.setFont(small);
  painter.setPen(theme::white(theme::tertiaryTextOpacity));
  painter.drawText(nameRect.translated(0, metrics.height() + 2), Qt::AlignLeft | Qt::AlignVCenter,
                   modeText());
}

}  // namespace corvanta
