// "Check archive", offscreen over a window: a folder with the hash lists an import leaves, read
// again on the pool while the window goes on, with its outcome and Cancel.

#include "ui/archive/archive_check_dialog.h"

#include "services/manifests/manifest_writer.h"
#include "support/files.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

class ArchiveCheckDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_window.resize(1000, 640);
    m_window.show();
  }

  // An archive of `count` photos with its lists, as an import with manifests leaves it.
  QString archive(int count, qint64 size) {
    const QString folder = m_dir.filePath(QStringLiteral("Shoot"));
    QList<ManifestFile> files;
    for (int i = 1; i <= count; ++i) {
      const QString path = folder + QStringLiteral("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
      test::writeFile(path, QByteArray(size, char('a' + i)));
      files.append(ManifestFile{path, size, 0});
    }
    manifests::writeFolderManifests(folder, files, QDateTime::currentDateTimeUtc());
    return folder;
  }

  QTemporaryDir m_dir;
  QWidget m_window;
};

TEST_F(ArchiveCheckDialogTest, ListsTheChangedAndMissingFilesWhileTheWindowGoesOn) {
  const QString folder = archive(3, 8 << 20);
  test::writeFile(folder + QStringLiteral("/DCIM/IMG_0001.JPG"), "edited");
  ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/DCIM/IMG_0002.JPG")));
  auto* dialog = new ArchiveCheckDialog(folder, nullptr, &m_window);
  dialog->open();
  // The event loop turns while the files are read: a timer of the window keeps firing.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  test::runTask(dialog->run());
  EXPECT_GT(ticks, 0);
  EXPECT_FALSE(dialog->isChecking());
  EXPECT_EQ(dialog->problemLines(), (QStringList{QStringLiteral("Changed: DCIM/IMG_0001.JPG"),
                                                 QStringLiteral("Missing: DCIM/IMG_0002.JPG")}));
  EXPECT_TRUE(dialog->problemList()->isVisible());
  EXPECT_TRUE(dialog->statusLine()->text().startsWith(
      QStringLiteral("1 intact, 1 changed, 1 missing, 0 new")))
      << dialog->statusLine()->text().toStdString();
  EXPECT_EQ(dialog->progressBar()->value(), dialog->progressBar()->maximum());
  // The check leaves the archive as it was: no generation of its own.
  EXPECT_EQ(QDir(folder + QStringLiteral("/ascmhl")).entryList({QStringLiteral("*.mhl")}).size(),
            1);
  // Cancel has become Close, which Escape presses too.
  EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Close"));
  const QPointer<ArchiveCheckDialog> open(dialog);
  QTest::keyClick(dialog->cancelButton(), Qt::Key_Escape);
  EXPECT_TRUE(open.isNull() || open->isFinished());
}

TEST_F(ArchiveCheckDialogTest, CancelStopsTheCheckAtItsNextFile) {
  const QString folder = archive(6, 4 << 20);
  auto* dialog = new ArchiveCheckDialog(folder, nullptr, &m_window);
  dialog->open();
  QCoro::Task<void> running = dialog->run();
  ASSERT_TRUE(dialog->isChecking());
  EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog->isFinished()) << "it waits for the check to end";
  test::runTask(std::move(running));
  EXPECT_EQ(dialog->statusLine()->text(), QStringLiteral("Cancelled."));
  EXPECT_TRUE(dialog->cancelButton()->isEnabled());
  EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Close"));
}

}  // namespace
}  // namespace corvanta
