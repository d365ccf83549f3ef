/*
 * Turns the card's two folders and its preset choice into one job for the engine. addJob fills the
 * request, waits in askJobCode when the preset's file names need a code, and hands the request
 * over only then. The card may be destroyed during that wait, so both coroutines watch it through
 * a QPointer.
 */
#include "ui/transfer_card/transfer_card.h"

#include "services/presets/preset_store.h"
#include "services/transfer/file_name_template.h"
#include "services/transfer/job_request.h"
#include "services/transfer/transfer_engine.h"
#include "ui/dialogs/job_code_dialog.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace corvanta {

QCoro::Task<void> TransferCard::addJob(bool startNow, const QStringList& selectedFilesArg) {
  // The parameter is a reference, and what it refers to may be gone once the coroutine has
  // suspended, so the list is copied first.
  const QStringList selectedFiles = selectedFilesArg;
  const QPointer<TransferCard> self(this);
  try {
    if (!m_source || !m_destination || m_backupOnSource) {
      co_return;
    }
    const QString source = *m_source;
    const QString destination = *m_destination;
    JobRequest request;
    if (const std::optional<TransferPreset> selected = m_presets.selectedPreset()) {
      // Built before the question is asked, so folders changed while the dialog is open don't
      // alter this job.
      request = job_request::fromPreset(*selected, source, destination, m_clock);
      const std::optional<QString> code = co_await askJobCode(*selected);
      // An empty code is a valid answer and goes on; only nullopt stops here.
      if (!self || !code) {
        co_return;  // cancelled: no job
      }
      request.jobCode = *code;
    } else {
      request.source = source;
      request.destination = destination;
      request.duplicateAction = m_inputs.defaultDuplicateAction;
      request.sortMode = m_inputs.defaultSortMode;
    }
    request.verifyCopies = m_inputs.verifyCopies;
    if (!selectedFiles.isEmpty()) {
      request.selectedFiles = selectedFiles;
      request.onlyNewFiles = false;  // the grid's checks already say what is new
    }
    m_engine.addJob(request, startNow);
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while adding a transfer:" << error.what();
  }
}

QCoro::Task<std::optional<QString>> TransferCard::askJobCode(const TransferPreset& presetArg) {
  const TransferPreset preset = presetArg;
  const QPointer<TransferCard> self(this);
  if (!file_name_template::usesJobCode(preset.fileNameTemplate())) {
    co_return QString();
  }
  // Over the whole window, as the card's other dialogs.
  const std::optional<QString> code =
      co_await JobCodeDialog::ask(window(), m_inputs.recentJobCodes);
  if (self && code) {
    Q_EMIT jobCodeUsed(*code);
  }
  // Returned even when the card is gone, as addJob makes its own check.
  co_return code;
}

}  // namespace corvanta
