// The shell's part in letting cards go: the history's verdicts and "Eject" on the cards mounted
// now.
#include "app/app_shell.h"

#include "app/card_import_flow.h"
#include "platform/operation_error.h"
#include "services/card_release/card_verdict.h"
#include "services/cards/sd_card_watcher.h"
#include "services/transfer/transfer_engine.h"
#include "ui/queue/transfer_queue_panel.h"

namespace corvanta {

namespace {

QCoro::Task<card_release::CardVerdict> checkCardFor(const TransferEngine& engine,
                                                    const QString& root, int requiredCopies) {
  const std::shared_ptr<const ImportHistory> history = engine.history();
  if (!history) {
    throw OperationError(QStringLiteral("The import history is off"));
  }
  card_release::CheckOptions options;
  options.requiredCopies = requiredCopies;
  return card_release::checkCard(history, root, options);
}

}  // namespace

void AppShell::connectCardRelease() {
  TransferQueuePanel* panel = m_home->queuePanel();
  TransferQueuePanel::CardRelease release;
  release.mountedCards = [watcher = m_cardWatcher] { return watcher->removableRoots(); };
  release.check = [&engine = m_engine](const QString& root, int requiredCopies) {
    return checkCardFor(engine, root, requiredCopies);
  };
  if (m_services.ejector) {
    release.eject = [flow = m_cardImport](const QString& root, const QString& name) {
      return flow->ejectCard(root, name);
    };
  }
  panel->setCardRelease(release);
  connect(panel, &TransferQueuePanel::messageRequested, this, &AppShell::showToast);
  connect(m_cardWatcher, &SdCardWatcher::rootsChanged, panel, &TransferQueuePanel::lookAtCards);
}

}  // namespace corvanta
