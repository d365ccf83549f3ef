#include "app/tray/tray_icon_art.h"

#include <QBuffer>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// Pixels that are mostly opaque and mostly of one hue family.
struct Coverage {
  int opaque = 0;
  int violet = 0;
  int cyan = 0;
};

Coverage coverage(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  Coverage c;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor color = QColor::fromRgba(image.pixel(x, y));
      if (color.alpha() < 200) {
        continue;
      }
      ++c.opaque;
      if (color.red() > 100 && color.blue() > 180 && color.green() < 130) {
        ++c.violet;
      }
      if (color.green() > 160 && color.blue() > 180 && color.red() < 100) {
        ++c.cyan;
      }
    }
  }
  return c;
}

TEST(TrayIconTest, TheBuiltIconFileHoldsTheTraySizes) {
  const QString file = QStringLiteral(CORVANTA_TRAY_ICON_PATH);
  ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  QImageReader reader(file);
  ASSERT_EQ(reader.format(), QByteArray("ico"));
  QList<int> sizes;
  do {
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.width(), image.height());
    // What the file holds is what the drawing gives at that size.
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32),
              tray_icon::draw(image.width()).convertToFormat(QImage::Format_ARGB32));
    sizes.append(image.width());
  } while (reader.jumpToNextImage());
  EXPECT_EQ(sizes, tray_icon::sizes());
  const QIcon icon(file);
  EXPECT_EQ(icon.pixmap(22, 22).size(), QSize(22, 22));
}

TEST(TrayIconTest, LegibleAtSixteenAndTwentyTwoPixels) {
  for (const int size : {16, 22}) {
    SCOPED_TRACE(size);
    const Coverage c = coverage(tray_icon::draw(size));
    const int area = size * size;
    // A solid shape filling much of the square, not a speck nor a full square.
    EXPECT_GT(c.opaque, area * 45 / 100);
    EXPECT_LT(c.opaque, area * 85 / 100);
    // Both the card and the arrow have enough solid pixels to be seen.
    EXPECT_GT(c.violet, area / 6);
    EXPECT_GT(c.cyan, area / 14);
  }
}

// Paints an SVG document of the kind drawSvg() writes (paths of M and L commands, rectangles,
// solid fills and strokes) on a 16-unit grid scaled to `size`.
QImage paintSvg(const QByteArray& svg, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 16.0, size / 16.0);
  QXmlStreamReader xml(svg);
  while (xml.readNextStartElement()) {
    const QXmlStreamAttributes a = xml.attributes();
    if (xml.name() == u"svg") {
      EXPECT_EQ(a.value(QLatin1StringView("viewBox")), u"0 0 16 16");
      continue;  // into its children
    }
    const QString stroke = a.value(QLatin1StringView("stroke")).toString();
    painter.setPen(stroke.isEmpty()
                       ? QPen(Qt::NoPen)
                       : QPen(QColor(stroke), a.value(QLatin1StringView("stroke-width")).toDouble(),
                              Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(QColor(a.value(QLatin1StringView("fill")).toString()));
    if (xml.name() == u"rect") {
      painter.drawRect(QRectF(a.value(QLatin1StringView("x")).toDouble(),
                              a.value(QLatin1StringView("y")).toDouble(),
                              a.value(QLatin1StringView("width")).toDouble(),
                              a.value(QLatin1StringView("height")).toDouble()));
    } else if (xml.name() == u"path") {
      QPainterPath path;
      const QStringList words = a.value(QLatin1StringView("d")).toString().split(u' ');
      for (qsizetype i = 0; i < words.size();) {
        const QString command = words[i].left(1);
        if (command == u"Z") {
          path.closeSubpath();
          ++i;
          continue;
        }
        const QPointF point(words[i].mid(1).toDouble(), words.value(i + 1).toDouble());
        command == u"M" ? path.moveTo(point) : path.lineTo(point);
        i += 2;
      }
      painter.drawPath(path);
    } else {
      ADD_FAILURE() << "unexpected element " << xml.name().toString().toStdString();
    }
    xml.skipCurrentElement();
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  painter.end();
  return image;
}

// The scalable application icon is the same drawing as the pixel ones.
TEST(TrayIconTest, TheSvgIsTheSameDrawing) {
  const QByteArray svg = tray_icon::drawSvg();
  ASSERT_TRUE(svg.startsWith("<?xml")) << svg.constData();
  for (const int size : {16, 48, 512}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(paintSvg(svg, size), tray_icon::draw(size));
  }
}

}  // namespace
}  // namespace corvanta
