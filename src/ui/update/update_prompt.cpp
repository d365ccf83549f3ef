#include "ui/update/update_prompt.h"

#include "services/update/update_service.h"
#include "ui/update/update_dialog.h"

#include <QDebug>
#include <QPointer>

#include <exception>
#include <functional>

namespace corvanta {

UpdatePrompt::UpdatePrompt(std::shared_ptr<UpdateService> service, QObject* parent)
    : QObject(parent), m_service(std::move(service)) {}

QCoro::Task<void> UpdatePrompt::start(QWidget* page, bool offerUpdate) {
  try {
    const QPointer<QWidget> context(page);
    const QPointer<UpdatePrompt> self(this);
    const std::shared_ptr<UpdateService> service = m_service;
    if (!service) {
      co_return;
    }
    // Before the check, so that no download of this run is among what goes.
    co_await service->removeLeftoverDownloads();  // never throws
    if (offerUpdate && context && self) {
      co_await maybeShow(context);
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error in the update check:" << error.what();
  } catch (...) {
    qCritical() << "Unhandled error in the update check";
  }
}

QCoro::Task<void> UpdatePrompt::maybeShow(QWidget* page) {
  const QPointer<QWidget> context(page);
  const QPointer<UpdatePrompt> self(this);
  const std::shared_ptr<UpdateService> service = m_service;
  if (!service) {
    co_return;
  }
  const std::optional<UpdateInfo> info = co_await service->checkForUpdate();  // never throws
  if (!info || !info->isUpdateAvailable() || !context || !self) {
    co_return;
  }
  UpdateDialog* dialog = show(*info, context);
  co_await dialog->whenFinished();
}

UpdateDialog* UpdatePrompt::show(const UpdateInfo& info, QWidget* page) {
  auto* dialog = new UpdateDialog(info, page);
  connect(dialog, &UpdateDialog::updateRequested, this, [this, dialog] {
    download(dialog);  // not awaited: the dialog, which shows its progress and end
  });
  dialog->open();
  return dialog;
}

QCoro::Task<void> UpdatePrompt::download(UpdateDialog* dialogArg) {
  const QPointer<UpdateDialog> dialog(dialogArg);
  const QPointer<UpdatePrompt> self(this);
  const std::shared_ptr<UpdateService> service = m_service;
  if (!service || !dialog) {
    co_return;
  }
  const QString downloadUrl = dialog->info().downloadUrl();
  const std::optional<qint64> size = dialog->info().size();
  dialog->showDownloadStarted();
  // A report that comes after the dialog has gone is dropped.
  const std::function<void(double)> onProgress = [dialog](double fraction) {
    if (dialog && !dialog->isFinished()) {
      dialog->showProgress(fraction);
    }
  };
  try {
    co_await service->downloadAndRunInstaller(downloadUrl, onProgress, size);
  } catch (const std::exception& error) {
    if (dialog && !dialog->isFinished()) {
      dialog->showFailure(tr("Update failed: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return;
  }
  // The installer runs: the process ends now, with the dialog as it is.
  if (self) {
    Q_EMIT installerStarted();
  }
}

}  // namespace corvanta
