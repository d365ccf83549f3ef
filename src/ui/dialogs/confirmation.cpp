#include "ui/dialogs/confirmation.h"

#include "ui/dialogs/modal_dialog_outcome.h"
#include "ui/theme.h"

#include <QLayout>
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
    // A fixed-size dialog of its window: no maximise button, nothing to resize.
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
    box->layout()->setSizeConstraint(QLayout::SetFixedSize);
    QPushButton* cancel = box->addButton(request.cancelLabel, QMessageBox::RejectRole);
    QPushButton* accept = box->addButton(request.confirmLabel, QMessageBox::AcceptRole);
    cancel->setFlat(true);
    if (!request.destructive) {
      theme::makePrimary(accept);
    }
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Awaited through an object of this frame's own, which also hears of a box destroyed with its
    // window before it finished: awaiting the box itself would then never resume.
    bool confirmed = false;
    const auto outcome = std::make_shared<ModalDialogOutcome>();
    QObject::connect(
        box.get(), &QMessageBox::buttonClicked, outcome.get(),
        [&confirmed, accept](QAbstractButton* clicked) { confirmed = clicked == accept; });
    QObject::connect(box.get(), &QMessageBox::finished, outcome.get(), &ModalDialogOutcome::ended);
    QObject::connect(box.get(), &QObject::destroyed, outcome.get(), &ModalDialogOutcome::ended);
    box->open();
    co_await qCoro(outcome.get(), &ModalDialogOutcome::ended);
    if (box) {
      box->deleteLater();
    }
    co_return confirmed;
  }
};

}  // namespace

std::shared_ptr<Confirmation> Confirmation::createMessageBox() {
  return std::make_shared<MessageBoxConfirmation>();
}

}  // namespace corvanta
