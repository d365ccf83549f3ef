#include "ui/widgets/acrylic_background.h"

#include "ui/theme.h"
#include "ui/widgets/blur.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

namespace corvanta {

namespace {

// The backdrop is blurred at an eighth of its resolution: blurred this wide (σ of 24 px), the
// result is smooth either way, and the few pixels keep a redraw of a large panel cheap and small.
constexpr qreal backdropScale = 0.125;

constexpr int shadowBlur = 14;
constexpr int shadowOffsetY = 10;
constexpr qreal shadowOpacity = 0.45;

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// A shadow is drawn at an eighth of its resolution: blurred this wide, it scales up smoothly.
constexpr int shadowDivisor = 8;

// The shadow of a panel of the given size, with a margin of 3 × blur on each side; kept per size.
const QImage& shadowImage(QSize size) {
  // Each image costs 1 by default, so 16 sizes are kept and the least recently used goes first.
  static QCache<quint64, QImage> cache(16);
  // Width in the upper 32 bits, height in the lower, so 300 × 200 and 200 × 300 have different
  // keys.
  const quint64 key =
      (static_cast<quint64>(size.width()) << 32) | static_cast<quint32>(size.height());
  if (QImage* cached = cache.object(key)) {
    return *cached;
  }
  const int margin = 3 * shadowBlur;
  // The division truncates, and the extra pixel covers the remainder: a 300 × 200 panel is 384 ×
  // 284 with its margins and gives an image of 49 × 36.
  const QSize scaled((size.width() + 2 * margin) / shadowDivisor + 1,
                     (size.height() + 2 * margin) / shadowDivisor + 1);
  auto* image = new QImage(scaled, QImage::Format_ARGB32_Premultiplied);
  image->fill(Qt::transparent);
  {
    // The block ends this painter before the blur works on the same image.
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(1.0 / shadowDivisor, 1.0 / shadowDivisor);
    QColor black(Qt::black);
    black.setAlphaF(static_cast<float>(shadowOpacity));
    painter.fillPath(roundedPath(QRectF(margin, margin, size.width(), size.height()),
                                 AcrylicBackground::cornerRadius),
                     black);
  }
  // The blur shrinks with the image: 14 / 8 = 1.75 pixels.
  gaussianBlur(*image, qreal(shadowBlur) / shadowDivisor);
  // The cache owns the image from here. The returned reference holds only until a later insertion
  // evicts it, so callers use it at once.
  cache.insert(key, image);
  return *image;
}

}  // namespace

AcrylicBackground::AcrylicBackground(QWidget* content, int padding, QWidget* parent)
    : QWidget(parent), m_content(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->setSpacing(0);
  layout->addWidget(content);
}

void AcrylicBackground::setStrength(qreal strength) {
  m_strength = strength;
  // The strength sets both the blur and the margin around the source, so the old copy cannot be
  // reused.
  m_blurred = {};
  update();
}

void AcrylicBackground::setBackdrop(QWidget* root, BackdropPainter painter, bool live) {
  m_root = root;
  m_backdrop = std::move(painter);
  m_liveBackdrop = live;
  m_blurred = {};
  update();
}

void AcrylicBackground::refreshBackdrop() {
  // The guarded pointer turns null when the root is destroyed; the panel then shows only its fill
  // and border.
  if (!m_root || !m_backdrop) {
    m_blurred = {};
    return;
  }
  // mapTo needs the root to be an ancestor of this panel.
  const QRect place(mapTo(m_root, QPoint(0, 0)), size());
  if (!m_liveBackdrop && !m_blurred.isNull() && place == m_placeInRoot) {
    return;
  }
  // Three sigma of surroundings are taken too, so the blur at the panel's edge mixes in what
  // really lies there. At strength 0.55 sigma is 13.2 and the margin 40: a 300 × 200 panel reads
  // 380 × 280 and keeps 48 × 35 pixels.
  const int margin = qCeil(3 * blurSigma());
  const QRect source = place.adjusted(-margin, -margin, margin, margin);
  QImage image(qCeil(source.width() * backdropScale), qCeil(source.height() * backdropScale),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgba(theme::pageBackground));
  {
    QPainter painter(&image);
    painter.scale(backdropScale, backdropScale);
    // Moves the source's corner to the image's origin, so the backdrop painter can go on using
    // root coordinates.
    painter.translate(-source.topLeft());
    m_backdrop(painter, source);
  }
  gaussianBlur(image, blurSigma() * backdropScale);
  m_blurred = std::move(image);
  m_blurredSource = source;
  m_placeInRoot = place;
}

void AcrylicBackground::paintEvent(QPaintEvent*) {
  refreshBackdrop();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = roundedPath(panel, cornerRadius);
  painter.save();
  painter.setClipPath(shape);
  if (!m_blurred.isNull()) {
    // From root to panel coordinates: the image starts at minus the margin, and the clip cuts off
    // what lies outside the panel.
    const QRectF target(QPointF(m_blurredSource.topLeft() - m_placeInRoot.topLeft()),
                        QSizeF(m_blurredSource.size()));
    painter.drawImage(target, m_blurred);
  }
  painter.fillPath(shape, theme::white(fillOpacity));
  // Lifts the clip before the border is drawn; it would cut away the outer half of the line.
  painter.restore();
  painter.setPen(QPen(theme::white(borderOpacity), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

void AcrylicBackground::paintChildShadows(QPainter& painter, const QWidget* parent) {
  const int margin = 3 * shadowBlur;
  for (const AcrylicBackground* panel :
       parent->findChildren<AcrylicBackground*>(Qt::FindDirectChildrenOnly)) {
    if (panel->isHidden()) {
      continue;
    }
    const QRect place = panel->geometry();
    // A panel at (100, 100) gets its shadow image at (58, 68): back by the margin of 42, then down
    // by 10.
    const QRectF target(place.x() - margin, place.y() - margin + shadowOffsetY,
                        place.width() + 2 * margin, place.height() + 2 * margin);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, shadowImage(place.size()));
    painter.restore();
  }
}

}  // namespace corvanta
