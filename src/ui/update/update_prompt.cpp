#include "ui/update/update_prompt.h"

#include "services/update/update_service.h"
#include "ui/update/update_dialog.h"

#include <QPointer>

namespace corvanta {

QCoro::Task<void> UpdatePrompt::maybeShow(QWidget* page,
                                          const std::shared_ptr<UpdateService>& serviceArg,
                                          const std::function<void()>& onInstallerStartedArg) {
  const QPointer<QWidget> context(page);
  const std::shared_ptr<UpdateService> service = serviceArg;
  const std::function<void()> onInstallerStarted = onInstallerStartedArg;
  if (!service) {
    co_return;
  }
  const std::optional<UpdateInfo> info = co_await service->checkForUpdate();  // never throws
  if (!info || !info->isUpdateAvailable() || !context) {
    co_return;
  }
  auto* dialog = new UpdateDialog(*info, service, onInstallerStarted, context);
  dialog->open();
  co_await dialog->whenFinished();
}

}  // namespace corvanta
