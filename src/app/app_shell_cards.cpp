// The shell's part in letting cards go: the history's verdicts and "Eject" on the cards mounted
// now.
#include "app/app_shell.h"

#include "app/card_import_flow.h"
#include "app/tray/tray.h"
#include "platform/operation_error.h"
#include "services/card_release/card_verdict.h"
#include "services/cards/sd_card_watcher.h"
#include "services/transfer/transfer_engine.h"
#include "ui/queue/transfer_queue_panel.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace corvanta {

namespace {

// Not a coroutine: it hands on the task of `checkCard`, so with the history off the error is
// thrown at the call itself, before there is a task to await.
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
  // Without an ejector `eject` stays unset, as `ejectCard` could then only throw.
  if (m_services.ejector) {
    release.eject = [flow = m_cardImport](const QString& root, const QString& name) {
      return flow->ejectCard(root, name);
    };
  }
  panel->setCardRelease(release);
  connect(panel, &TransferQueuePanel::messageRequested, this, &AppShell::showToast);
  connect(m_cardWatcher, &SdCardWatcher::rootsChanged, panel, &TransferQueuePanel::lookAtCards);
  connect(m_cardWatcher, &SdCardWatcher::rootsChanged, this, [this] {
    refreshTrayCards();  // not awaited: the tray's menu, which it sets
  });
}

// The path is cleaned first because a trailing slash would leave no file name:
// "/media/photo/EOS_DIGITAL/" gives "EOS_DIGITAL". A bare root such as "E:/" has no name of its
// own and is returned as it is.
QString AppShell::cardName(const QString& root) {
  const QString name = QFileInfo(QDir::cleanPath(root)).fileName();
  return name.isEmpty() ? root : name;
}

QCoro::Task<void> AppShell::refreshTrayCards() {
  const QPointer<AppShell> self(this);
  try {
    const QStringList cards = co_await m_cardWatcher->removableRoots();
    // The shell may have gone, or begun its shutdown, during the wait. An unchanged list leaves
    // the menu as it is.
    if (!self || m_shuttingDown || cards == m_trayCards) {
      co_return;
    }
    // Kept even while there is no tray: `setTrayMenu` builds the entries from this list whenever
    // it runs.
    m_trayCards = cards;
    if (m_tray) {
      setTrayMenu();
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while listing the cards for the tray:"
                          << error.what();
  }
}

QCoro::Task<void> AppShell::ejectFromTray(const QString& rootArg) {
  // Copied because the caller does not await this task: its string is a temporary that is gone
  // once the first wait suspends.
  const QString root = rootArg;
  const QPointer<AppShell> self(this);
  QString said;
  try {
    said = co_await m_cardImport->ejectCard(root, cardName(root));
    if (self) {
      // The entry goes as soon as the eject succeeds, without waiting for the watcher's next
      // `rootsChanged`. After a failure the exception skips this, so the card can be tried again.
      m_trayCards.removeAll(root);
      if (m_tray) {
        setTrayMenu();
      }
    }
  } catch (const std::exception& error) {
    said = QString::fromUtf8(error.what());
  }
  if (!self || said.isEmpty()) {
    co_return;
  }
  if (!m_window->isVisible() && trayAvailable()) {
    m_tray->showMessage(tr("Corvanta"), said);
  } else {
    showToast(said);
  }
}

}  // namespace corvanta
