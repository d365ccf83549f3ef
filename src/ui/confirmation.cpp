/*
 * Puts a question in a window-modal message box and returns the answer from a coroutine. The box
 * is opened without blocking, and the coroutine waits for its finished signal before reading which
 * button was clicked.
 */
#include "ui/confirmation.h"

#include "ui/theme.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

namespace corvanta {

namespace {

class MessageBoxConfirmation final : public Confirmation {
public:
  QCoro::Task<bool> confirm(QWidget* parent, const Request& requestArg) override {
    const Request request = requestArg;
    const QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setWindowTitle(request.title);
    box->setText(request.text);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* cancel = box->addButton(request.cancelLabel, QMessageBox::RejectRole);
    QPushButton* accept = box->addButton(request.confirmLabel, QMessageBox::AcceptRole);
    cancel->setFlat(true);
    // A destructive action does not get the primary look.
    if (!request.destructive) {
      theme::makePrimary(accept);
    }
    // Enter and Escape both lead to the cancelling answer by default.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->open();
    co_await qCoro(box.get(), &QMessageBox::finished);
    if (!box) {
      co_return false;
    }
    const bool confirmed = box->clickedButton() == accept;
    // Deletion is deferred because this can run while the box is still emitting finished.
    box->deleteLater();
    co_return confirmed;
  }
};

}  // namespace

std::shared_ptr<Confirmation> Confirmation::createMessageBox() {
  return std::make_shared<MessageBoxConfirmation>();
}

}  // namespace corvanta
