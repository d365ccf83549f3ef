#include "ui/dialogs/folder_picker.h"

#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace corvanta {

namespace {

class DialogFolderPicker final : public FolderPicker {
public:
  QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent) override {
    const QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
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

std::shared_ptr<FolderPicker> FolderPicker::createDialog() {
  return std::make_shared<DialogFolderPicker>();
}

}  // namespace corvanta
