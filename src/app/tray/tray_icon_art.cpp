/*
 * Draws one picture, a memory card with a downward arrow, and encodes it as pixels or as SVG text.
 * draw() and drawSvg() take their outlines and colours from the same helpers, but each spells out
 * the card's contacts itself, so a change to those belongs in both. encodeIco() turns each image
 * it is given into a bitmap resource and places the resources behind a directory that records
 * their sizes and offsets.
 */
#include "app/tray/tray_icon_art.h"

#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

namespace corvanta::tray_icon {

namespace {

constexpr QRgb cardViolet = 0xFF8B5CF6;
constexpr QRgb cardOutline = 0xFF2E1065;
constexpr QRgb arrowCyan = 0xFF22D3EE;

// The card's outline: a rectangle whose top right corner is cut, as on a memory card.
QPainterPath cardPath() {
  QPainterPath path;
  path.moveTo(2, 1);
  path.lineTo(9, 1);
  path.lineTo(12, 4);
  path.lineTo(12, 14);
  path.lineTo(2, 14);
  path.closeSubpath();
  return path;
}

// An arrow pointing down, at the card's lower right, overlapping its edge.
QPainterPath arrowPath() {
  QPainterPath path;
  path.moveTo(10, 5);
  path.lineTo(14, 5);
  path.lineTo(14, 9.5);
  path.lineTo(16, 9.5);
  path.lineTo(12, 15.5);
  path.lineTo(8, 9.5);
  path.lineTo(10, 9.5);
  path.closeSubpath();
  return path;
}

// The path as SVG path data: its corners in order, each subpath closed.
QString svgPathData(const QPainterPath& path) {
  // Expects one subpath of straight lines: a curve's control points would come out as corners, and
  // Z is written only once, at the end. The shifted card starts "M2 1.5 L9 1.5".
  QString data;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element element = path.elementAt(i);
    if (!data.isEmpty()) {
      data += u' ';
    }
    data += (element.isMoveTo() ? u'M' : u'L') + QString::number(element.x) + u' ' +
            QString::number(element.y);
  }
  return data + QStringLiteral(" Z");
}

QString svgColor(QRgb rgb) {
  // HexRgb drops the alpha, which loses nothing for the opaque colours above: cardViolet becomes
  // "#8b5cf6".
  return QColor::fromRgba(rgb).name(QColor::HexRgb);
}

void appendLe16(QByteArray& out, quint16 value) {
  const quint16 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void appendLe32(QByteArray& out, quint32 value) {
  const quint32 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// One image as an icon resource: the bitmap header (height doubled for the mask), the pixels
// bottom-up in BGRA order, then the 1-bit mask (set where the pixel is fully transparent).
QByteArray bitmapResource(const QImage& source) {
  // Icon pixels carry straight alpha, while draw() returns premultiplied ones; the conversion also
  // lets the loops below read each pixel as a QRgb.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int w = image.width();
  const int h = image.height();
  // Mask rows are padded to whole 32-bit units: a width of 20 takes 4 bytes, a width of 48 takes
  // 8.
  const int maskStride = ((w + 31) / 32) * 4;
  QByteArray out;
  // The header opens with its own length, 40 bytes, which the fields up to the pixels must add up
  // to.
  appendLe32(out, 40);
  appendLe32(out, static_cast<quint32>(w));
  appendLe32(out, static_cast<quint32>(2 * h));
  appendLe16(out, 1);
  appendLe16(out, 32);
  appendLe32(out, 0);
  // Pixels plus mask, without the header: a 16 by 16 image gives 1024 + 64 = 1088.
  appendLe32(out, static_cast<quint32>(w * h * 4 + maskStride * h));
  for (int i = 0; i < 4; ++i) {
    appendLe32(out, 0);
  }
  for (int y = h - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      appendLe32(out, line[x]);  // 0xAARRGGBB little-endian is B, G, R, A
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    QByteArray row(maskStride, '\0');
    for (int x = 0; x < w; ++x) {
      if (qAlpha(line[x]) == 0) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      }
    }
    out.append(row);
  }
  return out;
}

}  // namespace

QList<int> sizes() {
  return {16, 20, 22, 24, 32, 40, 48, 64, 128};
}

QImage draw(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Everything below is in units of a 16 by 16 grid, so at size 24 one unit is 1.5 pixels.
  painter.scale(size / 16.0, size / 16.0);
  const qreal line = 1.0;

  painter.setPen(
      QPen(QColor::fromRgba(cardOutline), line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(QColor::fromRgba(cardViolet));
  // With a pen one unit wide, the half-unit shift makes the top and bottom strokes fill whole grid
  // rows: the top edge at 1.5 covers 1 to 2.
  painter.drawPath(cardPath().translated(0, 0.5));

  // The card's contacts.
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  for (const qreal x : {4.0, 6.5}) {
    painter.drawRect(QRectF(x, 3, 1.5, 3));
  }

  // Set again because the contacts were drawn without a pen. The arrow comes last so that it lies
  // over the card.
  painter.setPen(
      QPen(QColor::fromRgba(cardOutline), line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(QColor::fromRgba(arrowCyan));
  painter.drawPath(arrowPath());
  painter.end();
  return image;
}

QByteArray drawSvg() {
  // The same shapes as draw(), in the same order and on the same 16-unit grid.
  const QString stroke = QStringLiteral(
                             " stroke=\"%1\" stroke-width=\"1\" stroke-linejoin=\"miter\" "
                             "stroke-linecap=\"square\"")
                             .arg(svgColor(cardOutline));
  QString svg = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
      "viewBox=\"0 0 16 16\">\n");
  svg += QStringLiteral("  <path d=\"%1\" fill=\"%2\"%3/>\n")
             .arg(svgPathData(cardPath().translated(0, 0.5)), svgColor(cardViolet), stroke);
  for (const qreal x : {4.0, 6.5}) {
    svg +=
        QStringLiteral("  <rect x=\"%1\" y=\"3\" width=\"1.5\" height=\"3\" fill=\"#ffffff\"/>\n")
            .arg(x);
  }
  svg += QStringLiteral("  <path d=\"%1\" fill=\"%2\"%3/>\n")
             .arg(svgPathData(arrowPath()), svgColor(arrowCyan), stroke);
  svg += QStringLiteral("</svg>\n");
  return svg.toUtf8();
}

QByteArray encodeIco(const QList<QImage>& images) {
  QByteArray header;
  appendLe16(header, 0);
  appendLe16(header, 1);
  appendLe16(header, static_cast<quint16>(images.size()));
  QByteArray data;
  // The first resource follows the 6-byte file header and one 16-byte entry per image: two images
  // put it at 38. Each later one starts where the previous ends.
  quint32 offset = static_cast<quint32>(6 + 16 * images.size());
  for (const QImage& image : images) {
    const QByteArray resource = bitmapResource(image);
    // The field is a single byte, and the format writes 256 as 0.
    header.append(static_cast<char>(image.width() >= 256 ? 0 : image.width()));
    header.append(static_cast<char>(image.height() >= 256 ? 0 : image.height()));
    header.append('\0');  // no palette
    header.append('\0');
    appendLe16(header, 1);   // planes
    appendLe16(header, 32);  // bits per pixel
    // Counts the bitmap header too, unlike the size stored inside the resource: 1128 bytes for a
    // 16 by 16 image.
    appendLe32(header, static_cast<quint32>(resource.size()));
    appendLe32(header, offset);
    offset += static_cast<quint32>(resource.size());
    data.append(resource);
  }
  return header + data;
}

}  // namespace corvanta::tray_icon
