#pragma once

#include <QRectF>

class QAbstractButton;
class QPainter;

namespace corvanta {

// The frame of the card's tappable boxes (tiles, chips, quick presets): a faint rounded fill with
// a thin edge, lighter under the pointer and while pressed, and edged in violet while the box has
// the keyboard focus.
void paintTileFrame(QPainter& painter, const QAbstractButton& button, qreal radius);

}  // namespace corvanta
