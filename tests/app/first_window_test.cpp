// The window's first size on common screens shows the whole transfer card.

#include "screens/home_screen.h"
#include "support/app_fixture.h"
#include "ui/queue/transfer_queue_panel.h"
#include "ui/transfer_card/transfer_card.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;

class FirstWindowTest : public test::AppFixture {};

TEST_F(FirstWindowTest, ShowsTheWholeTransferCardOnCommonScreensWithAndWithoutAHistory) {
  // Finished jobs in the state file: a history to open.
  QStringList jobs;
  // Padding to two digits keeps the ids equally long and distinct: 0 gives 1700000000000 and 7
  // gives 1700000000007.
  for (int i = 0; i < 30; ++i) {
    jobs.append(QStringLiteral(R"({"id":"17000000000%1","source":"/media/card/DCIM",)"
                               R"("destination":"/home/ana/Photos","status":"completed"})")
                    .arg(i, 2, 10, QChar(u'0')));
  }
  // Written before the app starts, so the finished jobs are in place when it looks for its state.
  test::writeFile(dataFolder() + QStringLiteral("/transfer_state.json"),
                  QStringLiteral(R"({"version":3,"jobs":[%1]})").arg(jobs.join(u',')).toUtf8());
  startSeenApp();
  TransferCard* card = shell().homeScreen()->transferCard();
  auto* scroll = card->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // Free areas of a 1366 × 768 and a 1920 × 1080 screen under a 40-pixel panel.
  for (const QSize available : {QSize(1366, 728), QSize(1920, 1040)}) {
    for (const bool historyShown : {false, true}) {
      SCOPED_TRACE(QStringLiteral("%1x%2, history %3")
                       .arg(available.width())
                       .arg(available.height())
                       .arg(historyShown)
                       .toStdString());
      // The panel keeps its state from one round to the next: the first size ends with the history
      // open, so the second has to close it again. Toggling without this check could test the
      // wrong state.
      if (shell().homeScreen()->queuePanel()->historyExpanded() != historyShown) {
        shell().homeScreen()->queuePanel()->toggleHistory();
      }
      window()->resize(MyApp::firstWindowSize(available));
      // Lets the resize and the layout it causes run before any geometry is read.
      test::spin(50);
      for (QWidget* button : {static_cast<QWidget*>(card->startButton()),
                              static_cast<QWidget*>(card->queueButton())}) {
        // The button's rectangle in viewport coordinates. In a viewport 600 pixels high, a button
        // 40 high at y 580 ends at 619 and fails, although half of it shows.
        const QRect shown(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
            << button->objectName().toStdString();
      }
      // A maximum of 0 means the content is no taller than the viewport, which also covers the
      // parts of the card around the buttons.
      EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the card scrolls";
    }
  }
}

}  // namespace
}  // namespace corvanta
