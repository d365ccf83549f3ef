/*
 * Checks the folder picker from two sides: the plain list of sidebar places, and the real Qt
 * dialog that shows it. The first test feeds folderPickerSidebar fixed paths and compares the
 * result in order. The second opens the dialog over a shown parent window, finds it by its object
 * name, and compares its sidebar with what the same function gives for this machine's folders. The
 * task from chooseFolder is run to its end after the dialog has been closed, and then yields the
 * chosen folder or nothing.
 */
#include "ui/dialogs/folder_picker.h"

#include "support/run_task.h"
#include "support/wait.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(FolderPickerSidebar, HomePicturesVideosThenTheVolumesEachOnce) {
  const QString home = QStringLiteral("/home/ana");
  const QString pictures = QStringLiteral("/home/ana/Pictures");
  const QString videos = QStringLiteral("/home/ana/Videos");
  const QString card = QStringLiteral("/media/ana/EOS_DIGITAL");
  struct Case {
    const char* name;
    QString pictures;
    QString videos;
    QStringList volumes;
    QStringList expected;
  };
  // Empty paths and repeats are dropped and the first occurrence keeps its place. In the third
  // case home, home, home, card shrinks to home, card; in the last, the empty Pictures path, the
  // empty volume and the second card go.
  const Case cases[] = {
      {"all there", pictures, videos, {card}, {home, pictures, videos, card}},
      {"no volume", pictures, videos, {}, {home, pictures, videos}},
      {"no Pictures or Videos folder of its own", home, home, {card}, {home, card}},
      {"unknown folders and a volume twice",
       QString(),
       videos,
       {card, QString(), card},
       {home, videos, card}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folderPickerSidebar(home, c.pictures, c.videos, c.volumes), c.expected) << c.name;
  }
}

// Qt's own dialog, offscreen: it opens at the start folder with the sidebar set, and gives the
// folder chosen, or none when cancelled.
TEST(FolderPickerDialog, OpensAtTheStartFolderWithTheSidebarAndGivesTheChoice) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString start = temp.filePath(QStringLiteral("card"));
  const QString volume = temp.filePath(QStringLiteral("volume"));
  ASSERT_TRUE(QDir().mkpath(start) && QDir().mkpath(volume));
  QWidget parent;
  parent.show();
  const std::shared_ptr<FolderPicker> picker = FolderPicker::createDialog();
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepted" : "cancelled");
    FolderPickerRequest request;
    request.purpose = QStringLiteral("source");
    request.startFolder = start;
    request.volumes = {volume};
    auto task = picker->chooseFolder(&parent, request);
    QFileDialog* dialog = nullptr;
    // The search is repeated at each poll, so the test does not depend on the dialog existing or
    // being shown when chooseFolder returns.
    ASSERT_TRUE(test::waitUntil([&] {
      dialog = parent.findChild<QFileDialog*>(QStringLiteral("folderPickerDialog"));
      return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(start).absolutePath());
    QList<QUrl> expected;
    // The standard folders differ between machines and may coincide, so the expected list comes
    // from the function the first test pins down.
    const QStringList places = folderPickerSidebar(
        QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), {volume});
    for (const QString& place : places) {
      expected.append(QUrl::fromLocalFile(place));
    }
    EXPECT_EQ(dialog->sidebarUrls(), expected);
    EXPECT_EQ(dialog->sidebarUrls().last(), QUrl::fromLocalFile(volume));
    if (accept) {
      static_cast<QDialog*>(dialog)->accept();  // public in QDialog
    } else {
      dialog->reject();
    }
    const std::optional<QString> chosen = test::runTask(std::move(task));
    if (accept) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(QDir(*chosen).absolutePath(), QDir(start).absolutePath());
    } else {
      EXPECT_FALSE(chosen);
    }
  }
}

}  // namespace
}  // namespace corvanta
