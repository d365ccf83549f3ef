/*
 * Blurs by running three box blurs one after the other. Each goes along the rows into a scratch
 * image and back down the columns, so the result always ends in the caller's image. A running sum
 * keeps the work per pixel the same for any radius.
 */
#include "ui/widgets/blur.h"

#include <QtMath>

#include <algorithm>
#include <array>
#include <vector>

namespace corvanta {

namespace {

// The widths of three box blurs whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> boxWidths(qreal sigma) {
  const int passes = 3;
  // The width that three equal boxes would need. For sigma 1.75 it is 3.64, so the odd widths 3
  // and 5 are mixed: m is 2.2, which gives 3, 3, 5.
  const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
  int lower = static_cast<int>(std::floor(ideal));
  // Widths stay odd so that a box has a centre pixel and does not shift the image.
  if (lower % 2 == 0) {
    --lower;
  }
  const int upper = lower + 2;
  const qreal m = (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) /
                  (-4 * lower - 4);
  const int lowerCount = qRound(m);
  std::array<int, 3> widths{};
  for (int i = 0; i < passes; ++i) {
    widths[static_cast<size_t>(i)] = std::max(1, i < lowerCount ? lower : upper);
  }
  return widths;
}

// One box blur of radius `r` along a line of `count` pixels, `stride` apart, from `in` to `out`.
void boxLine(const quint8* in, quint8* out, int count, int stride, int r) {
  const int window = 2 * r + 1;
  for (int channel = 0; channel < 4; ++channel) {
    auto at = [&](int i) -> int {
      return in[static_cast<qsizetype>(std::clamp(i, 0, count - 1)) * stride + channel];
    };
    int sum = 0;
    for (int i = -r; i <= r; ++i) {
      sum += at(i);
    }
    for (int i = 0; i < count; ++i) {
      // Half the window is added to round to nearest: with a window of 3, a sum of 11 gives 4, not
      // 3.
      out[static_cast<qsizetype>(i) * stride + channel] =
          static_cast<quint8>((sum + window / 2) / window);
      // Slides the window by one: the next pixel enters, the leftmost leaves.
      sum += at(i + r + 1) - at(i - r);
    }
  }
}

void boxPass(QImage& image, QImage& scratch, int r) {
  const int w = image.width();
  const int h = image.height();
  for (int y = 0; y < h; ++y) {
    boxLine(image.constScanLine(y), scratch.scanLine(y), w, 4, r);
  }
  // A step down a column is a whole scan line in bytes; both images share size and format, so one
  // step fits both.
  const auto line = static_cast<int>(image.bytesPerLine());
  for (int x = 0; x < w; ++x) {
    boxLine(scratch.constBits() + x * 4, image.bits() + x * 4, h, line, r);
  }
}

}  // namespace

void gaussianBlur(QImage& image, qreal sigma) {
  if (image.isNull() || sigma <= 0) {
    return;
  }
  // Channels are averaged separately, which is right only for colours already weighted by alpha;
  // boxLine also counts on four bytes per pixel.
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  QImage scratch(image.size(), image.format());
  for (const int width : boxWidths(sigma)) {
    boxPass(image, scratch, (width - 1) / 2);
  }
}

}  // namespace corvanta
