// The transfer card's "Choose files…": the grid of the source's files, and a job for the checked
// ones.

#include "services/presets/preset_store.h"
#include "services/preview/card_listing.h"
#include "services/transfer/job_request.h"
#include "services/transfer/transfer_engine.h"
#include "ui/card_preview/card_preview_dialog.h"
#include "ui/transfer_card/transfer_card.h"

#include <QDebug>
#include <QPointer>

#include <exception>
#include <memory>

namespace corvanta {

QCoro::Task<void> TransferCard::chooseFiles() {
  if (!m_source) {
    co_return;
  }
  const QPointer<TransferCard> self(this);
  try {
    // The files the import would take: the selected preset's filters, or none.
    JobRequest filters;
    filters.source = *m_source;
    if (const std::optional<TransferPreset> selected = m_presets.selectedPreset()) {
      // No destination is passed, as none may be picked yet; it is asked for only after the files
      // are chosen.
      filters = job_request::fromPreset(*selected, *m_source, std::nullopt, m_clock);
    }
    card_preview::CardPreviewDialog::Inputs inputs;
    inputs.request = filters;
    inputs.list = [history = m_engine.history()](const JobRequest& request) {
      return card_preview::listCard(request, history);
    };
    auto* dialog = new card_preview::CardPreviewDialog(inputs, this);
    // Shared by the signal handler and this coroutine. It stays empty when the grid closes without
    // an import, which ends the method below.
    const auto chosen = std::make_shared<QStringList>();
    connect(dialog, &card_preview::CardPreviewDialog::importRequested, this,
            [chosen](const QStringList& files) { *chosen = files; });
    dialog->start();
    co_await dialog->whenFinished();
    // The card is checked first, since it may have been destroyed while the grid was open.
    if (!self || chosen->isEmpty()) {
      co_return;
    }
    if (!m_destination) {
      co_await pickDestination();
      // pickDestination returns no result, so the member itself tells whether a folder was picked.
      if (!self || !m_destination) {
        co_return;
      }
    }
    // The request above served only the listing; addJob builds its own from the folders and preset
    // as they are now.
    co_await addJob(true, *chosen);
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while choosing files:" << error.what();
  }
}

}  // namespace corvanta
