/*
 * Asks the user for a folder through a QFileDialog and returns the answer from a coroutine, with
 * no value when nothing was chosen. chooseFolder sets the dialog up, fills its sidebar through
 * folderPickerSidebar, opens it and suspends until it reports its result.
 */
#include "ui/dialogs/folder_picker.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <qcoro/qcorosignal.h>

namespace corvanta {

namespace {

class DialogFolderPicker final : public FolderPicker {
public:
  QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent,
                                                   const FolderPickerRequest& request) override {
    // The parent owns the dialog and may be destroyed while the task is suspended, so the pointer
    // must be one that turns null.
    const QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("folderPickerDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    // The request is a reference and is read only before the co_await.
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
    const auto result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    if (!dialog) {
      co_return std::nullopt;
    }
    std::optional<QString> folder;
    const QStringList chosen = dialog->selectedFiles();
    // The result code has to be checked as well, since a directory can be selected even after a
    // cancel.
    if (result == QDialog::Accepted && !chosen.isEmpty()) {
      folder = chosen.first();
    }
    dialog->deleteLater();
    co_return folder;
  }
};

}  // namespace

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
