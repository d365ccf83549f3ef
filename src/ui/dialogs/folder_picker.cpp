#include "ui/dialogs/folder_picker.h"

#include "platform/fs/async_fs.h"
#include "ui/dialogs/confirmation.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>

namespace corvanta {

namespace {

// The widest share of the dialog the sidebar takes for its names; a longer name is elided.
constexpr double sidebarShare = 1.0 / 3.0;

// Qt's own dialog, with a typed folder that does not exist either made (after asking) or refused
// with a message of its own, without the nested event loop of Qt's warning.
class FolderDialog final : public QFileDialog {
public:
  FolderDialog(QWidget* parent, bool mayCreate) : QFileDialog(parent), m_mayCreate(mayCreate) {
    // Qt greys "Choose" out while the name typed is no folder, a refusal that says nothing: the
    // button stays pressable, and pressing it asks to make the folder or says why it is refused.
    // Connected after Qt's own handler, so it runs last.
    if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      connect(field, &QLineEdit::textChanged, this, &FolderDialog::keepChoosable);
    }
    connect(this, &QFileDialog::currentChanged, this, &FolderDialog::keepChoosable);
  }

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (m_checking || chosen.isEmpty()) {
      return;
    }
    // not awaited: the dialog, which accepts or stays open
    acceptExisting(chosen.first());
  }

  // Widens the sidebar to its longest name, within its share of the dialog, and gives each place
  // its whole name as tooltip.
  void fitSidebar() {
    auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
    if (!sidebar || !splitter || splitter->count() < 2 || !sidebar->model()) {
      return;
    }
    QAbstractItemModel* places = sidebar->model();
    for (int row = 0; row < places->rowCount(); ++row) {
      const QModelIndex place = places->index(row, 0);
      const QString name = place.data(Qt::DisplayRole).toString();
      const QString path =
          QDir::toNativeSeparators(place.data(Qt::UserRole + 1).toUrl().toLocalFile());
      places->setData(place, path.isEmpty() ? name : name + QStringLiteral("\n") + path,
                      Qt::ToolTipRole);
    }
    const int wanted = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() +
                       (sidebar->verticalScrollBar()->isVisible()
                            ? sidebar->verticalScrollBar()->sizeHint().width()
                            : 0) +
                       sidebar->spacing() * 2 + 4;
    QList<int> sizes = splitter->sizes();
    int total = 0;
    for (const int size : sizes) {
      total += size;
    }
    if (total <= 0) {
      total = width();
    }
    const int sidebarWidth = std::min(wanted, int(total * sidebarShare));
    if (sizes.value(0) >= sidebarWidth) {
      return;
    }
    sizes[1] = std::max(0, sizes[1] - (sidebarWidth - sizes[0]));
    sizes[0] = sidebarWidth;
    splitter->setSizes(sizes);
  }

private:
  void keepChoosable() {
    auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (field && choose && !field->text().trimmed().isEmpty()) {
      choose->setEnabled(true);
    }
  }

  QCoro::Task<void> acceptExisting(const QString& folderArg) {
    const QString folder = folderArg;
    const QPointer<FolderDialog> self(this);
    m_checking = true;
    try {
      const file_ops::FileStat found = co_await async_fs::stat(folder);
      if (!self) {
        co_return;
      }
      if (!found.exists && m_mayCreate) {
        const std::shared_ptr<Confirmation> confirmation = Confirmation::createMessageBox();
        const Confirmation::Request question{
            QStringLiteral("Create folder?"),
            QStringLiteral("Create folder “%1”? It does not exist yet.")
                .arg(QDir::toNativeSeparators(folder)),
            QStringLiteral("Create"), QStringLiteral("Cancel")};
        const bool create = co_await confirmation->confirm(self, question);
        if (!self || !create) {
          if (self) {
            m_checking = false;
          }
          co_return;
        }
        co_await async_fs::makeDirs(folder);
        if (!self) {
          co_return;
        }
      } else if (!found.exists) {
        m_checking = false;
        tell(QStringLiteral("Folder not found"),
             QStringLiteral("“%1” does not exist. Choose a folder that exists.")
                 .arg(QDir::toNativeSeparators(folder)));
        co_return;
      } else if (!found.isDir) {
        m_checking = false;
        tell(QStringLiteral("Not a folder"), QStringLiteral("“%1” is a file. Choose a folder.")
                                                 .arg(QDir::toNativeSeparators(folder)));
        co_return;
      }
      m_checking = false;
      QFileDialog::accept();
    } catch (const std::exception& error) {
      if (self) {
        m_checking = false;
        tell(QStringLiteral("Folder not made"), QString::fromUtf8(error.what()));
      }
    }
  }

  // A window-modal message over the dialog, which stays open for another choice.
  void tell(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("folderPickerMessage"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }

  bool m_mayCreate;
  bool m_checking = false;
};

class DialogFolderPicker final : public FolderPicker {
public:
  QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent,
                                                   const FolderPickerRequest& request) override {
    const QPointer<FolderDialog> dialog =
        new FolderDialog(parent, mayCreateFolderFor(request.purpose));
    dialog->setObjectName(QStringLiteral("folderPickerDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    if (!request.startFolder.isEmpty()) {
      dialog->setDirectory(request.startFolder);
    }
    QList<QUrl> sidebar;
    const QStringList places = folderPickerSidebar(
        QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), request.volumes);
    for (const QString& place : places) {
      sidebar.append(QUrl::fromLocalFile(place));
    }
    dialog->setSidebarUrls(sidebar);
    dialog->open();
    dialog->fitSidebar();
    const auto result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    if (!dialog) {
      co_return std::nullopt;
    }
    std::optional<QString> folder;
    const QStringList chosen = dialog->selectedFiles();
    if (result == QDialog::Accepted && !chosen.isEmpty()) {
      folder = chosen.first();
    }
    dialog->deleteLater();
    co_return folder;
  }
};

}  // namespace

bool mayCreateFolderFor(const QString& purpose) {
  return purpose == QLatin1StringView(folder_purpose::destination) ||
         purpose == QLatin1StringView(folder_purpose::presetBase) ||
         purpose == QLatin1StringView(folder_purpose::presetBackup);
}

QStringList folderPickerSidebar(const QString& home, const QString& pictures, const QString& videos,
                                const QStringList& volumes) {
  // Paths are compared as plain strings and the first one wins: home "/h", pictures "/h", videos
  // "/h/V" and volumes "/m", "/h" give "/h", "/h/V", "/m".
  QStringList places;
  for (const QString& place : {home, pictures, videos}) {
    // Without a Pictures or Videos folder of its own, the system names the home folder.
    if (!place.isEmpty() && !places.contains(place)) {
      places.append(place);
    }
  }
  for (const QString& volume : volumes) {
    if (!volume.isEmpty() && !places.contains(volume)) {
      places.append(volume);
    }
  }
  return places;
}

std::shared_ptr<FolderPicker> FolderPicker::createDialog() {
  return std::make_shared<DialogFolderPicker>();
}

}  // namespace corvanta
