#include "ui/widgets/focus_wheel_combo_box.h"

#include <QTest>

#include <QApplication>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// One notch of the wheel, turned down, over the middle of `widget`; whether the widget took it
// (one that does not is passed on to its parents, the page's scroll area among them).
bool wheelDown(QWidget* widget) {
  const QPointF at = QRectF(widget->rect()).center();
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
  return event.isAccepted();
}

TEST(FocusWheelComboBoxTest, TheWheelPassesOnUntilTheDropDownHasTheFocus) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* other = new FocusWheelComboBox;
  auto* box = new FocusWheelComboBox;
  box->addItems({"Rename", "Skip", "Overwrite"});
  layout->addWidget(other);
  layout->addWidget(box);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  int activations = 0;
  QObject::connect(box, &QComboBox::activated, [&] { ++activations; });

  // Passing over it: the wheel goes on to the page, the choice stays, and no focus is taken.
  other->setFocus();
  EXPECT_FALSE(wheelDown(box));
  EXPECT_EQ(box->currentIndex(), 0);
  EXPECT_EQ(activations, 0);
  EXPECT_FALSE(box->hasFocus());

  // Focused (by a click or Tab), it takes the wheel as any drop-down does.
  box->setFocus();
  EXPECT_TRUE(wheelDown(box));
  EXPECT_EQ(box->currentIndex(), 1);
  EXPECT_EQ(activations, 1);
}

}  // namespace
}  // namespace corvanta
