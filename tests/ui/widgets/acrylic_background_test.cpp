#include "ui/widgets/acrylic_background.h"
#include "ui/widgets/blur.h"

#include <QLabel>
#include <QPainter>
#include <QtMath>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The standard deviation of a row's brightness profile, in pixels.
double profileSpread(const QImage& image, int row) {
  double total = 0;
  double mean = 0;
  for (int x = 0; x < image.width(); ++x) {
    const double v = qRed(image.pixel(x, row));
    total += v;
    mean += v * x;
  }
  mean /= total;
  double variance = 0;
  for (int x = 0; x < image.width(); ++x) {
    variance += qRed(image.pixel(x, row)) * (x - mean) * (x - mean);
  }
  return std::sqrt(variance / total);
}

TEST(GaussianBlurTest, SpreadsABarBySigma) {
  // A white bar 9 pixels wide on black: its profile's spread is sqrt((9² − 1) / 12) before the
  // blur, and the blur adds sigma² to its square.
  const int barWidth = 9;
  for (const qreal sigma : {3.3, 6.0, 13.2}) {
    SCOPED_TRACE(sigma);
    QImage image(241, 5, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 120 - barWidth / 2; x <= 120 + barWidth / 2; ++x) {
        image.setPixel(x, y, qRgb(255, 255, 255));
      }
    }
    gaussianBlur(image, sigma);
    const double expected = std::sqrt(sigma * sigma + (barWidth * barWidth - 1) / 12.0);
    // Box blurs of whole widths approximate the Gaussian to within a few per cent.
    EXPECT_NEAR(profileSpread(image, 2), expected, expected * 0.06);
    EXPECT_EQ(image.pixel(120, 2), image.pixel(120, 0));  // rows are treated alike
    EXPECT_GT(qRed(image.pixel(120, 2)), qRed(image.pixel(120 + qCeil(2 * sigma), 2)));
  }
}

TEST(AcrylicBackgroundTest, BlursWhatLiesBehindAndFillsItWithFaintWhite) {
  QWidget root;
  root.resize(400, 300);
  AcrylicBackground& panel = *new AcrylicBackground(new QLabel, 16, &root);
  EXPECT_DOUBLE_EQ(panel.blurSigma(), 13.2);
  EXPECT_EQ(AcrylicBackground::cornerRadius, 18);
  panel.setGeometry(100, 50, 200, 200);
  // Behind the panel: black on the left half of the root, white on the right.
  panel.setBackdrop(&root, [](QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, Qt::black);
    painter.fillRect(QRect(200, rect.top(), rect.right() - 199, rect.height()), Qt::white);
  });
  const QImage shot = panel.grab().toImage();
  const auto grey = [&](int x) { return qGray(shot.pixel(x, 100)); };
  // Far from the edge: black lifted by the 6 % white fill, and white kept white.
  EXPECT_NEAR(grey(10), 255 * 0.06, 4);
  EXPECT_GE(grey(190), 250);
  // Around the edge (x = 100 in the panel) the step is smoothed into a ramp.
  EXPECT_GT(grey(100), grey(90));
  EXPECT_GT(grey(110), grey(100));
  EXPECT_GT(grey(95), 40);
  EXPECT_LT(grey(105), 215);
  // The corners are cut round: outside the radius the panel paints nothing over the root.
  EXPECT_EQ(shot.pixel(1, 1), root.palette().color(QPalette::Window).rgb());
  EXPECT_NE(shot.pixel(18, 18), root.palette().color(QPalette::Window).rgb());
}

}  // namespace
}  // namespace corvanta
