// The main window's size, place and maximised state, kept from one run to the next.

#include "app/window_placement.h"
#include "support/app_fixture.h"

#include <QGuiApplication>
#include <QIcon>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::readFile;
using test::waitUntil;

// The text is compared as a whole, so key order and the lack of spaces belong to the format. The
// negative x stands for a screen to the left of the main one and has to survive the round trip.
TEST(WindowPlacementFile, ReadsWhatItWritesAndNothingElse) {
  const WindowPlacement placement{QRect(-1200, 40, 1000, 700), true};
  EXPECT_EQ(placement.serialize(),
            R"({"x":-1200,"y":40,"width":1000,"height":700,"maximized":true})");
  EXPECT_EQ(WindowPlacement::parse(placement.serialize()), placement);
  // An older or damaged file: no place at all, never a made-up one.
  for (const char* text :
       {"", "[]", R"({"x":1,"y":2,"width":3})", R"({"x":1,"y":2,"width":0,"height":5})",
        R"({"x":"1","y":2,"width":3,"height":4})", R"({"x":1e9,"y":2,"width":3,"height":4})"}) {
    // Each text breaks one rule: no JSON, an array instead of an object, no height, a width of 0,
    // x as a string, and x out of range. 1e9 would fit in a 32-bit int, so fitting the type is not
    // enough for a coordinate to be taken.
    EXPECT_EQ(WindowPlacement::parse(text), std::nullopt) << text;
  }
  // A missing "maximized" is not damage: the place is still read and counts as not maximised.
  EXPECT_FALSE(WindowPlacement::parse(R"({"x":1,"y":2,"width":3,"height":4})")->maximized);
}

TEST(WindowPlacementFile, APlaceNoScreenShowsKeepsOnlyItsSize) {
  // The screens stand side by side: the second starts at x 1920, where the first ends, so a window
  // at x 2000 lies wholly on the second.
  const QList<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1366, 728)};
  const QSize minimum(420, 480);
  struct Case {
    const char* name;
    QRect saved;
    QSize size;
    bool placed;
  };
  // Two limits act apart, one on the size and one on the place. The corner case shows 1920 - 1850
  // = 70 by 1040 - 1000 = 40 pixels, too little to keep the place. 4000 x 3000 is cut to the first
  // screen's 1920 x 1040, and 100 x 100 is raised to the minimum.
  const Case cases[] = {
      {"on the first screen", QRect(100, 50, 1180, 780), QSize(1180, 780), true},
      {"on the second screen", QRect(2000, 20, 1000, 700), QSize(1000, 700), true},
      {"on a screen unplugged since", QRect(-1500, 40, 1000, 700), QSize(1000, 700), false},
      {"title bar above every screen", QRect(100, -300, 1000, 700), QSize(1000, 700), false},
      {"barely a corner in view", QRect(1850, 1000, 1000, 700), QSize(1000, 700), false},
      {"larger than any screen", QRect(0, 0, 4000, 3000), QSize(1920, 1040), true},
      {"smaller than the least", QRect(10, 10, 100, 100), minimum, true},
  };
  for (const Case& c : cases) {
    const WindowPlacement::Use use = WindowPlacement{c.saved, false}.useOn(screens, minimum);
    EXPECT_EQ(use.size, c.size) << c.name;
    EXPECT_EQ(use.position.has_value(), c.placed) << c.name;
    if (c.placed) {
      // Cutting or raising the size must not move the window: a place that is kept is the saved
      // corner itself.
      EXPECT_EQ(*use.position, c.saved.topLeft()) << c.name;
    }
  }
}

class WindowPlacementTest : public test::AppFixture {};

TEST_F(WindowPlacementTest, TheNextRunOpensWhereAndAsLargeAsTheLastEnded) {
  startSeenApp();
  const QRect place(20, 30, 700, 520);  // within the offscreen screen of 800 x 600
  window()->setGeometry(place);
  // The window system may apply a new geometry later, and closing before that would save the old
  // rectangle.
  ASSERT_TRUE(waitUntil([&] { return window()->geometry() == place; }));
  closeApp();
  const auto saved = WindowPlacement::parse(readFile(WindowPlacement::filePath(dataFolder())));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->normalGeometry, place);
  EXPECT_FALSE(saved->maximized);

  startApp();
  finishStartup();
  // Nothing in this run sets a geometry, so the match can come just from the file the first run
  // left behind.
  EXPECT_EQ(window()->geometry(), place);
  EXPECT_FALSE(window()->isMaximized());
  closeApp();

  // Maximised: it opens maximised, and the normal place is kept for when it is restored.
  test::writeFile(WindowPlacement::filePath(dataFolder()),
                  WindowPlacement{place, true}.serialize());
  startApp();
  finishStartup();
  EXPECT_TRUE(window()->isMaximized());
  closeApp();
  // The window was closed while maximised, yet the file must still hold the small rectangle.
  // Saving the geometry on screen instead would lose the size to restore to.
  EXPECT_EQ(WindowPlacement::parse(readFile(WindowPlacement::filePath(dataFolder()))),
            (WindowPlacement{place, true}));
}

TEST_F(WindowPlacementTest, TheWindowHasTheIconAndTellsTheDesktopItsApplicationId) {
  startApp();
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.corvanta.Corvanta"));
  // Set with the page, on the turn after the window is first shown.
  ASSERT_TRUE(waitUntil([this] { return !window()->windowIcon().isNull(); }));
  const QIcon icon = window()->windowIcon();
  // An icon made from a file that cannot be loaded is not null either, so a picture is asked for
  // as well.
  EXPECT_FALSE(icon.pixmap(48, 48).isNull());
}

}  // namespace
}  // namespace corvanta
