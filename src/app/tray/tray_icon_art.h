#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace corvanta::tray_icon {

// The sizes written into the tray icon file: the tray sizes of the desktops (16 to 24) and
// larger ones for high-density screens.
QList<int> sizes();

// The tray icon at `size` × `size` pixels: a violet memory card with a cyan arrow pointing down
// out of it, drawn on a 16-unit grid so that it stays legible at 16 and 22 pixels.
QImage draw(int size);

// The same drawing as an SVG document on its 16-unit grid: the scalable application icon.
QByteArray drawSvg();

// An .ico file holding the images (square, at most 256 pixels), each as a 32-bit bitmap with
// its alpha channel and the matching transparency mask.
QByteArray encodeIco(const QList<QImage>& images);

}  // namespace corvanta::tray_icon
