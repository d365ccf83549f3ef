/*
 * Drives the folder picker from plain functions for the screenshots: the picker's task is started
 * and kept, not awaited, so its dialog stays open while the caller captures it. One slot holds the
 * open picker, and showing another closes the old one first. Both steps run the event loop by hand
 * while they wait.
 */
#include "screenshot_picker.h"

#include "ui/dialogs/folder_picker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvanta::screenshots {
namespace {

// Members are destroyed in reverse order, so the task goes before the picker it runs on; `dialog`
// turns null by itself once Qt deletes the dialog.
struct OpenPicker {
  std::shared_ptr<FolderPicker> picker = FolderPicker::createDialog();
  std::optional<QCoro::Task<std::optional<QString>>> task;
  QPointer<QFileDialog> dialog;
};

std::optional<OpenPicker>& openPicker() {
  static std::optional<OpenPicker> open;
  return open;
}

// The cards' mount points and a destination's parent, made once for the run.
const QTemporaryDir& places() {
  static const QTemporaryDir dir = [] {
    QTemporaryDir made;
    for (const char* folder : {"EOS_DIGITAL/DCIM", "NIKON D850/DCIM", "Imports/2024"}) {
      QDir(made.path()).mkpath(QString::fromLatin1(folder));
    }
    return made;
  }();
  return dir;
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  // Asked once more, so a condition met by the last events before the deadline still counts.
  return condition();
}

}  // namespace

void closeFolderPicker() {
  std::optional<OpenPicker>& open = openPicker();
  if (!open) {
    return;
  }
  for (QMessageBox* box :
       open->dialog ? open->dialog->findChildren<QMessageBox*>() : QList<QMessageBox*>()) {
    box->reject();
  }
  if (open->dialog) {
    open->dialog->reject();
  }
  // The coroutine may need further events to finish after the reject, so they run for up to 3 s
  // before the task is destroyed.
  waitFor([&open] { return open->task->isReady(); }, 3000);
  open.reset();
}

void showFolderPicker(QWidget& window, PickerScene scene) {
  closeFolderPicker();
  const QString root = places().path();
  FolderPickerRequest request;
  request.purpose = QString::fromLatin1(folder_purpose::destination);
  request.startFolder = root + QStringLiteral("/Imports");
  request.volumes = {root + QStringLiteral("/EOS_DIGITAL"), root + QStringLiteral("/NIKON D850")};
  OpenPicker& open = openPicker().emplace();
  open.task.emplace(open.picker->chooseFolder(&window, request));
  waitFor(
      [&] {
        open.dialog = window.findChild<QFileDialog*>(QStringLiteral("folderPickerDialog"));
        return open.dialog && open.dialog->isVisible();
      },
      5000);
  if (!open.dialog || scene != PickerScene::createDestination) {
    return;
  }
  if (auto* field = open.dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    // Only Imports/2024 was made under the start folder, so this path does not exist and brings up
    // the question.
    field->setText(QStringLiteral("Wedding Ana & Joe/Day 1"));
    // QFileDialog makes `accept` protected, QDialog public; the virtual call still reaches the
    // file dialog's own version.
    static_cast<QDialog*>(open.dialog.get())->accept();  // as Enter in the field does
    waitFor([&] { return !open.dialog->findChildren<QMessageBox*>().isEmpty(); }, 5000);
  }
}

}  // namespace corvanta::screenshots
