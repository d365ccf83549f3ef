#include "ui/theme.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(ThemeTest, PrimaryButtonsAreVioletWithBlackTextAndRoundCorners) {
  theme::applyDarkTheme(*qApp);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), theme::pageBackground);
  EXPECT_EQ(QApplication::palette().color(QPalette::Base).rgba(), theme::surface);

  QWidget page;
  page.resize(300, 120);
  auto* button = new QPushButton(QStringLiteral("Get started MMMM"), &page);
  theme::makePrimary(button);
  button->setGeometry(20, 20, 240, 60);
  page.show();
  // As the window shows it (a grab of the button alone would fill its own background).
  const QImage shot = page.grab().toImage().copy(button->geometry());

  // Beside the text, the ground is the accent violet.
  EXPECT_EQ(shot.pixel(6, shot.height() / 2) | 0xFF000000, theme::accentViolet);
  // The corner lies outside the 14-pixel radius: not violet.
  EXPECT_NE(shot.pixel(0, 0) | 0xFF000000, theme::accentViolet);
  // The text is black.
  int darkest = 255;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    }
  }
  EXPECT_LT(darkest, 40);

  // A flat button has white text on no ground.
  auto* flat = new QPushButton(QStringLiteral("Skip"), &page);
  flat->setFlat(true);
  flat->setGeometry(20, 80, 100, 30);
  EXPECT_EQ(flat->palette().color(QPalette::ButtonText), QColor(Qt::white));
}

}  // namespace
}  // namespace corvanta
