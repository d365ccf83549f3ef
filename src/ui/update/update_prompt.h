#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

namespace corvanta {

class UpdateDialog;
class UpdateInfo;
class UpdateService;

// Ties the update service to the screen: once per ordinary start its owner asks it to check, and
// it opens the update dialog when there is a newer version, then downloads and starts the
// installer when the dialog asks for it. It outlives its dialogs: an installer that has started
// is reported even when the dialog went meanwhile.
class UpdatePrompt final : public QObject {
  Q_OBJECT

public:
  // None as the service checks nothing.
  explicit UpdatePrompt(std::shared_ptr<UpdateService> service, QObject* parent = nullptr);

  // At every start: removes what earlier runs left in the update folder, then, when `offerUpdate`,
  // does what maybeShow() does. Silent on every failure.
  QCoro::Task<void> start(QWidget* page, bool offerUpdate);
  // Checks for a newer version and, when there is one and `page` is still there, opens the update
  // dialog over it and completes when the dialog has closed. Silent on every failure.
  QCoro::Task<void> maybeShow(QWidget* page);
  // Opens the update dialog for the version over the page.
  UpdateDialog* show(const UpdateInfo& info, QWidget* page);

Q_SIGNALS:
  // An installer has been started: the process is to end.
  void installerStarted();

private:
  QCoro::Task<void> download(UpdateDialog* dialog);

  std::shared_ptr<UpdateService> m_service;
};

}  // namespace corvanta
