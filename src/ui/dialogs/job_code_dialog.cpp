/*
 * Builds a dialog that takes one short text and hands it to a coroutine as an optional string. The
 * constructor fills the field from the recent codes and wires the two buttons. Continue stores the
 * trimmed text and finishes, while Cancel finishes with nothing stored. The static function opens
 * the dialog, picks the stored text up from the finished signal and returns it once the dialog has
 * ended.
 */
#include "ui/dialogs/job_code_dialog.h"

#include "ui/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

JobCodeDialog::JobCodeDialog(const QStringList& recent, QWidget* page)
    : ModalDialog(tr("Job code"), contentWidth, true, page),
      m_field(new QComboBox(this)),
      m_reason(new QLabel(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)),
      m_continue(new QPushButton(tr("Continue"), this)) {
  setObjectName(QStringLiteral("jobCodeDialog"));
  auto* hint = new QLabel(
      tr("The file names of this preset hold {JOB}. Type the code of this job (a client or a "
         "shoot) to put there."),
      this);
  hint->setObjectName(QStringLiteral("jobCodeHint"));
  hint->setTextFormat(Qt::PlainText);
  hint->setWordWrap(true);

  m_field->setObjectName(QStringLiteral("jobCodeField"));
  m_field->setAccessibleName(tr("Job code"));
  m_field->setEditable(true);
  m_field->setInsertPolicy(QComboBox::NoInsert);  // what is typed is remembered once accepted
  m_field->addItems(recent);
  m_field->lineEdit()->setPlaceholderText(tr("e.g. WED-0412"));
  // The newest code is filled in and then selected, so Enter accepts it as it stands and typing
  // replaces it. With no recent codes the field stays empty and shows the placeholder.
  m_field->setCurrentText(recent.isEmpty() ? QString() : recent.first());
  m_field->lineEdit()->selectAll();
  connect(m_field, &QComboBox::currentTextChanged, this, [this] { m_reason->hide(); });

  m_reason->setObjectName(QStringLiteral("jobCodeReason"));
  m_reason->setTextFormat(Qt::PlainText);
  m_reason->setWordWrap(true);
  QPalette warning = m_reason->palette();
  warning.setColor(QPalette::WindowText, QColor::fromRgba(theme::dangerRed));
  m_reason->setPalette(warning);
  m_reason->hide();

  m_cancel->setObjectName(QStringLiteral("jobCodeCancel"));
  m_cancel->setAccessibleName(tr("Cancel the import"));
  theme::makeOutlined(m_cancel);
  // Dismissing finishes the dialog without touching m_code, so ask() returns no value.
  connect(m_cancel, &QPushButton::clicked, this, &JobCodeDialog::dismiss);
  m_continue->setObjectName(QStringLiteral("jobCodeContinue"));
  m_continue->setAccessibleName(tr("Continue with this job code"));
  theme::makePrimary(m_continue);
  connect(m_continue, &QPushButton::clicked, this, &JobCodeDialog::accept);

  QVBoxLayout* content = contentLayout();
  content->addWidget(hint);
  content->addSpacing(4);
  content->addWidget(m_field);
  content->addWidget(m_reason);
  addAction(m_cancel);
  addAction(m_continue);
  setDefaultButton(m_continue);
}

// Spaces around the code are dropped: "  WED-0412 " is accepted as "WED-0412", while "   " becomes
// empty and is refused.
void JobCodeDialog::accept() {
  const QString code = m_field->currentText().trimmed();
  if (code.isEmpty()) {
    m_reason->setText(tr("Type a job code: the file names need one. Cancel imports nothing."));
    m_reason->show();
    // The box has a fixed height measured while the reason was hidden, so it is measured again to
    // make room for the line.
    relayout();
    m_field->setFocus();
    return;
  }
  // Must be set before finish(), which emits finished at once; the handler in ask() reads code()
  // at that moment.
  m_code = code;
  finish();
}

QCoro::Task<std::optional<QString>> JobCodeDialog::ask(QWidget* page,
                                                       const QStringList& recentArg) {
  const QStringList recent = recentArg;
  const QPointer<JobCodeDialog> dialog(new JobCodeDialog(recent, page));
  dialog->open();
  std::optional<QString> code;
  // The code is taken when the dialog finishes, before it is deleted later.
  connect(dialog.get(), &ModalDialog::finished, dialog.get(),
          [&code, dialog] { code = dialog->code(); });
  // If the dialog is destroyed with its page, finished is not emitted but the wait still ends, and
  // code is still empty.
  co_await dialog->whenFinished();
  co_return code;
}

}  // namespace corvanta
