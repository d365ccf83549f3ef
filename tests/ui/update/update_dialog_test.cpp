// The update dialog's own layout, offscreen over a window of the sizes the app opens at.

#include "ui/update/update_dialog.h"

#include "support/wait.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// A failure long enough to wrap on every window: the dialog grows, and every line of it shows.
TEST(UpdateDialogTest, ALongFailureWrapsAndTheDialogGrowsToShowAllOfIt) {
  const QString failure = QStringLiteral(
      "Update failed: the installer is not signed by the expected key or was altered "
      "(/tmp/corvanta_update_Xa81Qz/corvanta_1.5.0_amd64.deb); nothing was installed. Download "
      "it again, or install it by hand from the releases page once its signature checks out.");
  for (const QSize size : {QSize(1000, 640), QSize(1366, 728), QSize(1920, 1040)}) {
    SCOPED_TRACE(size.width());
    QWidget window;
    window.resize(size);
    window.show();
    auto* dialog = new UpdateDialog(
        UpdateInfo(QStringLiteral("1.4.0"), QStringLiteral("1.5.0"), QString(), std::nullopt),
        &window);
    dialog->open();
    dialog->showDownloadStarted();
    QCoreApplication::processEvents();
    const int before = dialog->box()->height();
    dialog->showFailure(failure);
    QCoreApplication::processEvents();
    QLabel* line = dialog->errorLine();
    ASSERT_TRUE(line->isVisible());
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    EXPECT_GT(line->height(), 2 * line->fontMetrics().height()) << "wrapped onto lines of its own";
    // Inside the box, above the buttons.
    const QRect inBox(line->mapTo(dialog->box(), QPoint(0, 0)), line->size());
    EXPECT_TRUE(dialog->box()->rect().contains(inBox));
    EXPECT_LE(inBox.bottom(), dialog->laterButton()->geometry().top());
    EXPECT_GT(dialog->box()->height(), before);
    EXPECT_TRUE(dialog->laterButton()->isEnabled());
  }
}

}  // namespace
}  // namespace corvanta
