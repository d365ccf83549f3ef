#include "ui/dialogs/folder_picker.h"

#include "support/run_task.h"
#include "support/wait.h"
#include "support/watchdog.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <chrono>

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

// The picker's own dialog, opened offscreen over a window for a purpose at a start folder.
class OpenPicker {
public:
  OpenPicker(const QString& purpose, const QString& start, const QStringList& volumes = {}) {
    m_parent.resize(1366, 768);
    m_parent.show();
    FolderPickerRequest request;
    request.purpose = purpose;
    request.startFolder = start;
    request.volumes = volumes;
    m_task.emplace(m_picker->chooseFolder(&m_parent, request));
    EXPECT_TRUE(test::waitUntil([this] {
      m_dialog = m_parent.findChild<QFileDialog*>(QStringLiteral("folderPickerDialog"));
      return m_dialog && m_dialog->isVisible();
    }));
  }

  QFileDialog* dialog() const { return m_dialog; }
  QListView* sidebar() const { return m_dialog->findChild<QListView*>(QStringLiteral("sidebar")); }

  // Types a name in the dialog's name field and presses Enter, as a user choosing a folder would.
  void type(const QString& name) {
    auto* field = m_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(field);
    field->setText(name);
    // A message shown with a loop of its own would hold the test here.
    const test::Watchdog watchdog(std::chrono::seconds(20), "pressing Enter in the picker");
    QTest::keyClick(field, Qt::Key_Return);
  }

  // The visible message box over the dialog, once there.
  QMessageBox* message() const {
    QMessageBox* shown = nullptr;
    test::waitUntil([&] {
      for (QMessageBox* box : m_dialog->findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
          shown = box;
        }
      }
      return shown != nullptr;
    });
    return shown;
  }

  static void press(QMessageBox* box, const QString& label) {
    for (QAbstractButton* button : box->buttons()) {
      if (button->text().remove(u'&') == label) {
        button->click();
        return;
      }
    }
    ADD_FAILURE() << "no button " << label.toStdString();
  }

  std::optional<QString> result() { return test::runTask(std::move(*m_task)); }
  bool finished() const { return m_task->isReady(); }

private:
  QWidget m_parent;
  std::shared_ptr<FolderPicker> m_picker = FolderPicker::createDialog();
  std::optional<QCoro::Task<std::optional<QString>>> m_task;
  QPointer<QFileDialog> m_dialog;
};

// Every place in the sidebar shows its whole name ("Pictures", "EOS_DIGITAL", never "Pictu.."); a
// name too long for the sidebar's share of the dialog is elided there, and whole in its tooltip and
// to a screen reader.
TEST(FolderPickerDialog, TheSidebarShowsWholeNamesAndElidesOnlyBeyondItsShare) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString card = temp.filePath(QStringLiteral("EOS_DIGITAL"));
  const QString stick = temp.filePath(QStringLiteral("Pictures of the summer"));
  const QString longName =
      QStringLiteral("A card whose label goes on and on far beyond any sidebar");
  const QString longOne = temp.filePath(longName);
  ASSERT_TRUE(QDir().mkpath(card) && QDir().mkpath(stick) && QDir().mkpath(longOne));

  {
    OpenPicker picker(QStringLiteral("source"), temp.path(), {card, stick});
    QListView* sidebar = picker.sidebar();
    ASSERT_TRUE(sidebar);
    test::spin(50);
    for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
      const QModelIndex place = sidebar->model()->index(row, 0);
      const QString name = place.data().toString();
      SCOPED_TRACE(name.toStdString());
      // The row is as wide as the view: the whole name, its icon and margins fit.
      EXPECT_GE(sidebar->viewport()->width(), sidebar->sizeHintForIndex(place).width());
      EXPECT_TRUE(place.data(Qt::ToolTipRole).toString().contains(name));
    }
    picker.dialog()->reject();
    EXPECT_FALSE(picker.result());
  }
  {
    OpenPicker picker(QStringLiteral("source"), temp.path(), {card, longOne});
    QListView* sidebar = picker.sidebar();
    ASSERT_TRUE(sidebar);
    test::spin(50);
    EXPECT_LE(sidebar->width(), picker.dialog()->width() / 2) << "the list keeps its room";
    const QModelIndex last = sidebar->model()->index(sidebar->model()->rowCount() - 1, 0);
    EXPECT_EQ(last.data().toString(), longName);
    EXPECT_TRUE(last.data(Qt::ToolTipRole).toString().contains(longName));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar);
    ASSERT_TRUE(list);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
      names << list->child(i)->text(QAccessible::Name);
    }
    EXPECT_TRUE(names.contains(longName)) << names.join(u'|').toStdString();
    picker.dialog()->reject();
    EXPECT_FALSE(picker.result());
  }
}

// A destination typed that does not exist yet: the picker asks, makes it with its parents when
// the user agrees and gives it; a "Cancel" leaves the disk alone and the picker open.
TEST(FolderPickerDialog, ATypedDestinationThatDoesNotExistIsMadeOnceTheUserAgrees) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  for (const char* purpose : {folder_purpose::destination, folder_purpose::presetBase}) {
    SCOPED_TRACE(purpose);
    const QString wanted = temp.filePath(QStringLiteral("%1/Trip 2024/Day 1").arg(purpose));
    OpenPicker picker(QString::fromLatin1(purpose), temp.path());
    ASSERT_TRUE(picker.dialog());

    picker.type(wanted);
    QMessageBox* question = picker.message();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text().contains(QStringLiteral("Create folder")));
    EXPECT_TRUE(question->text().contains(QDir::toNativeSeparators(wanted)));
    OpenPicker::press(question, QStringLiteral("Cancel"));
    test::spin(50);
    EXPECT_FALSE(QFileInfo::exists(wanted));
    EXPECT_FALSE(picker.finished());
    EXPECT_TRUE(picker.dialog()->isVisible());

    // "Choose" asks as Enter does (Qt's own dialog greys it out for a folder that is not there).
    QPushButton* choose = picker.dialog()
                              ->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                              ->button(QDialogButtonBox::Open);
    ASSERT_TRUE(choose);
    EXPECT_TRUE(choose->isEnabled());
    QTest::mouseClick(choose, Qt::LeftButton);
    question = picker.message();
    ASSERT_TRUE(question);
    OpenPicker::press(question, QStringLiteral("Create"));
    const std::optional<QString> chosen = picker.result();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QDir(*chosen).absolutePath(), QDir(wanted).absolutePath());
    EXPECT_TRUE(QFileInfo(wanted).isDir());
  }
}

// A source typed that does not exist, or a file, is refused with a message that says so; the
// picker stays open, nothing is made, and a folder that exists is then taken.
TEST(FolderPickerDialog, ATypedSourceThatDoesNotExistIsRefusedWithAMessage) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString missing = temp.filePath(QStringLiteral("EOS_DIGITAL/DCIM"));
  const QString file = temp.filePath(QStringLiteral("notes.txt"));
  QFile(file).open(QIODevice::WriteOnly);
  const QString existing = temp.filePath(QStringLiteral("card"));
  ASSERT_TRUE(QDir().mkpath(existing));
  OpenPicker picker(QStringLiteral("source"), temp.path());
  ASSERT_TRUE(picker.dialog());
  struct Case {
    QString typed;
    const char* says;
  };
  for (const Case& c : {Case{missing, "does not exist"}, Case{file, "is a file"}}) {
    SCOPED_TRACE(c.says);
    picker.type(c.typed);
    QMessageBox* message = picker.message();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->objectName(), u"folderPickerMessage");
    EXPECT_TRUE(message->text().contains(QDir::toNativeSeparators(c.typed)));
    EXPECT_TRUE(message->text().contains(QString::fromLatin1(c.says)));
    EXPECT_TRUE(message->buttons().size() == 1) << "nothing to create";
    message->buttons().first()->click();
    test::spin(50);
    EXPECT_FALSE(picker.finished());
    EXPECT_TRUE(picker.dialog()->isVisible());
  }
  EXPECT_FALSE(QFileInfo::exists(missing));
  EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("EOS_DIGITAL"))));
  picker.type(existing);
  const std::optional<QString> chosen = picker.result();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(QDir(*chosen).absolutePath(), QDir(existing).absolutePath());
}

}  // namespace
}  // namespace corvanta
