#pragma once

#include "ui/dialogs/modal_dialog.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvanta {

// Asks for the code a job's file names put in place of {JOB}: a field offering the codes typed
// last, "Continue" (Enter) and "Cancel" (Escape, a click beside it). A blank code is refused with
// the reason, and the dialog stays.
class JobCodeDialog final : public ModalDialog {
  Q_OBJECT

public:
  static constexpr int contentWidth = 380;

  // `recent`: the codes offered, newest first; the newest is filled in.
  JobCodeDialog(const QStringList& recent, QWidget* page);

  // Opens a dialog over `page` and completes when it has closed: the code typed (trimmed), or
  // none when it was cancelled or went with its page.
  static QCoro::Task<std::optional<QString>> ask(QWidget* page, const QStringList& recent);

  // The code accepted; none until "Continue" took one.
  const std::optional<QString>& code() const { return m_code; }
  QComboBox* codeField() const { return m_field; }
  QLabel* reasonLabel() const { return m_reason; }
  QPushButton* continueButton() const { return m_continue; }
  QPushButton* cancelButton() const { return m_cancel; }

private:
  void accept();

  std::optional<QString> m_code;
  QComboBox* m_field;
  QLabel* m_reason;
  QPushButton* m_cancel;
  QPushButton* m_continue;
};

}  // namespace corvanta
