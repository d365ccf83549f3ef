#pragma once

#include <QImage>

namespace corvanta {

// Blurs the image in place with a Gaussian of standard deviation `sigma` pixels, approximated by
// three box blurs in each direction. Pixels beyond the edges count as copies of the edge pixels.
// The image is converted to premultiplied ARGB32 first.
void gaussianBlur(QImage& image, qreal sigma);

}  // namespace corvanta
