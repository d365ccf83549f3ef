#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace corvanta {

class UpdateService;

// Ties the update check to the screen: once per ordinary start the shell asks it to check.
class UpdatePrompt final {
public:
  // Checks for a newer version and, when there is one and `page` is still there, opens the update
  // dialog over it and completes when the dialog has closed. Silent on every failure.
  // `onInstallerStarted` is called once an installer has been started.
  static QCoro::Task<void> maybeShow(QWidget* page, const std::shared_ptr<UpdateService>& service,
                                     const std::function<void()>& onInstallerStarted);
};

}  // namespace corvanta
