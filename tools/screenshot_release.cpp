/*
 * Stages the history rows and the tray menu of mounted cards with made-up verdicts. The row scenes
 * hand the queue panel scripted coroutines, open the history, let events run so that the answers
 * arrive, then scroll to the wanted card. The tray scene instead changes the list of roots and
 * polls the card watcher. `forgetCards` undoes the callbacks and the mounted card, but leaves the
 * history open for the caller to close.
 */
#include "screenshot_release.h"

#include "app/app_shell.h"
#include "app/tray/system_tray.h"
#include "platform/operation_error.h"
#include "screens/home_screen.h"
#include "services/card_release/card_verdict.h"
#include "services/cards/sd_card_watcher.h"
#include "ui/queue/history_model.h"
#include "ui/queue/transfer_queue_panel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QListView>
#include <QScrollArea>
#include <QThread>

namespace corvanta::screenshots {

namespace {

// Compared as whole strings with a history row's `cardRoot`, so they have to match the card roots
// of the jobs the history was written with.
const QString canon = QStringLiteral("/media/ana/EOS_DIGITAL");
const QString sony = QStringLiteral("/media/ana/SD_CARD");
const QString fuji = QStringLiteral("/media/ana/X-T5");

void runEventsFor(int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// The X-T5's files are on two drives, the Canon's on one where its preset asks for two, and of
// the Sony's 23 have no verified copy and 5 changed since.
card_release::CardVerdict verdictOf(const QString& root) {
  card_release::CardVerdict verdict;
  verdict.requiredCopies = 2;
  // Sets no `verdict`, so this card keeps the default of `CardVerdict`.
  if (root == fuji) {
    verdict.files = 1620;
    verdict.drives = 2;
  } else if (root == canon) {
    verdict.verdict = card_release::Verdict::fewerDrives;
    verdict.files = 412;
    verdict.drives = 1;
  } else {
    verdict.verdict = card_release::Verdict::notSafe;
    verdict.files = 187;
    for (int i = 0; i < 23; ++i) {
      // Gives DSC04300 to DSC04322; the changed files below are DSC04200 to DSC04204, so no file
      // is in both lists.
      verdict.unverified.append(root + QStringLiteral("/DCIM/101MSDCF/DSC0%1.ARW").arg(4300 + i));
    }
    for (int i = 0; i < 5; ++i) {
      verdict.changed.append(root + QStringLiteral("/DCIM/101MSDCF/DSC0%1.ARW").arg(4200 + i));
    }
  }
  return verdict;
}

}  // namespace

void showCardRow(AppShell& shell, CardScene scene) {
  // `oneDrive` and `ejectFailed` both fall through to the Canon.
  const QString shown = scene == CardScene::safe      ? fuji
                        : scene == CardScene::notSafe ? sony
                                                      : canon;
  TransferQueuePanel* panel = shell.homeScreen()->queuePanel();
  TransferQueuePanel::CardRelease release;
  release.mountedCards = []() -> QCoro::Task<QStringList> {
    co_return QStringList{canon, sony, fuji};
  };
  release.check = [](const QString& root, int) -> QCoro::Task<card_release::CardVerdict> {
    co_return verdictOf(root);
  };
  release.eject = [](const QString&, const QString& name) -> QCoro::Task<QString> {
    throw OperationError(
        QStringLiteral("%1 is busy: close the programs using it, then eject again").arg(name));
    // Never reached, but it makes the lambda a coroutine: the error is then kept in the task and
    // thrown where that is awaited, not at the call.
    co_return QString();
  };
  panel->setCardRelease(release);
  // A toggle, so the history has to be closed on entry.
  panel->toggleHistory();
  runEventsFor(300);
  QListView* list = panel->historyView();
  QScrollArea* scroll = panel->findChild<QScrollArea*>();
  for (int row = 0; row < panel->historyModel()->rowCount(); ++row) {
    const HistoryModel::Row& card = panel->historyModel()->rows().at(row);
    if (card.cardRoot != shown) {
      continue;
    }
    if (scene == CardScene::ejectFailed) {
      panel->runAction(card.id, HistoryModel::Action::eject);
      runEventsFor(200);
    }
    // The card's row, brought into view below the active jobs.
    const QRect rect = list->visualRect(panel->historyModel()->index(row));
    // Bottom first, then top: if the row is taller than the view, the second call wins and its
    // start is what shows.
    scroll->ensureVisible(0, list->mapTo(scroll->widget(), rect.bottomLeft()).y(), 0, 20);
    scroll->ensureVisible(0, list->mapTo(scroll->widget(), rect.topLeft()).y(), 0, 20);
    break;
  }
}

void showTrayMenu(AppShell& shell, QStringList& roots) {
  roots = {canon};
  QCoro::waitFor(shell.cardWatcher().poll());
  runEventsFor(300);
  if (auto* tray = dynamic_cast<SystemTray*>(shell.tray())) {
    QWidget* window = shell.window();
    // `popup` returns at once where `exec` would block, so the caller can go on to capture the
    // open menu.
    tray->menu()->popup(window->mapToGlobal(QPoint(window->width() - 240, 48)));
  }
}

void forgetCards(AppShell& shell, QStringList& roots) {
  if (auto* tray = dynamic_cast<SystemTray*>(shell.tray())) {
    tray->menu()->hide();
  }
  shell.homeScreen()->queuePanel()->setCardRelease({});
  // With no card mounted there is nothing to unmount, which spares the poll and the 200 ms wait.
  if (!roots.isEmpty()) {
    roots.clear();
    QCoro::waitFor(shell.cardWatcher().poll());
    runEventsFor(200);
  }
}

}  // namespace corvanta::screenshots
