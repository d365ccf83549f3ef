#pragma once

#include "ui/queue/history_model.h"

#include <QHash>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvanta {

class ActiveTile;
class Chevron;
class Confirmation;
class HistoryDelegate;
class TransferEngine;
struct TransferJob;

// The queue panel below the transfer card: the active jobs as tiles with their controls, then
// the collapsible history of finished jobs with its "Clear" command. It follows the engine's
// change notifications, and changes jobs only through the engine's operations. A notification
// that names an active job redraws that job's tile alone; any other one (the list changed, or the
// named job left the active section) redraws from the whole job list, touching only what changed:
// active tiles are kept per job and updated in place, and the history is a list view over a model
// that announces only the rows that changed.
class TransferQueuePanel final : public QWidget {
  Q_OBJECT

public:
  // What the history needs to tell whether a card may go, and to let it go. Without it (or
  // without `mountedCards`) the rows show neither a verdict nor "Eject".
  struct CardRelease {
    // The roots of the removable volumes mounted now.
    std::function<QCoro::Task<QStringList>()> mountedCards;
    // The verdict on the card at a root, for so many required drives; none: no verdict is shown.
    std::function<QCoro::Task<card_release::CardVerdict>(const QString& root, int requiredCopies)>
        check;
    // Lets the card at a root go, named in the messages; gives what the user reads, throws with
    // the reason when the card stays.
    std::function<QCoro::Task<QString>(const QString& root, const QString& name)> eject;
  };

  TransferQueuePanel(TransferEngine& engine, std::shared_ptr<Confirmation> confirmation,
                     QWidget* parent = nullptr);

  TransferEngine& engine() const { return m_engine; }
  bool historyExpanded() const { return m_historyExpanded; }
  // Opens or closes the history, as a tap on its heading does.
  void toggleHistory();

  // The active tiles in their order.
  QList<ActiveTile*> activeTiles() const { return m_tileOrder; }
  QListView* historyView() const { return m_historyView; }
  HistoryModel* historyModel() const { return m_historyModel; }
  // The open menu of a history row's actions, if any.
  QMenu* rowMenu() const { return m_rowMenu; }

  // A history row's action, as its button or its menu entry asks for it.
  void runAction(const QString& jobId, HistoryModel::Action action);
  // Opens the menu of the row's actions at `globalPos`.
  void showRowMenu(const QModelIndex& index, const QPoint& globalPos);
  // Opens or closes the row's detail line (its counts and "Open destination"), as a tap on the
  // tile or Space on it does.
  void toggleRow(const QModelIndex& index);

  void setCardRelease(const CardRelease& release);
  // Looks again at the mounted cards and the verdicts of the newest imports from them: a card
  // came or went, or one of its files may have been imported since. One look at a time, another
  // after it when asked meanwhile.
  void lookAtCards();

  QSize sizeHint() const override;

Q_SIGNALS:
  // The history was opened or closed.
  void historyToggled(bool shown);
  // A history row's "Open destination": the folder is to be shown in the file manager.
  void openFolderRequested(const QString& folder);
  // A transient message for the user ("EOS_DIGITAL can be removed").
  void messageRequested(const QString& text);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // One notification of the engine: `jobId` names the job that changed, or is empty.
  void onEngineChanged(const QString& jobId);
  // Reads, on the I/O pool, the imports the command line recorded in the import history, and
  // shows them with the app's own; one read at a time, another after it when asked meanwhile. The
  // answer comes back as a queued call that the panel's end drops: nothing waits on it.
  void loadCommandLineImports();
  void showCommandLineImports(const QList<ImportSummary>& imports);
  void showHistoryRows();
  // True when the history's rows changed.
  bool refresh();
  QCoro::Task<void> lookAtCardsNow();
  QCoro::Task<void> ejectCard(const QString& jobId);
  void updateActive(const QList<std::shared_ptr<const TransferJob>>& active);
  // True when the history's rows changed.
  bool updateHistory(const QList<std::shared_ptr<const TransferJob>>& finished);
  void updateSections();
  void updateHistoryHeight();
  void updateTabOrder();
  // Clicks on a history row's buttons, and the pointer over them.
  void historyViewportEvent(QEvent* event);
  QCoro::Task<void> clearHistory();

  TransferEngine& m_engine;
  std::shared_ptr<Confirmation> m_confirmation;
  bool m_historyExpanded = false;
  QSize m_contentHint;

  QHash<QString, ActiveTile*> m_tiles;
  // The engine's records of the jobs that have tiles (live: they show the job's present values).
  QHash<QString, std::shared_ptr<const TransferJob>> m_activeJobs;
  QList<ActiveTile*> m_tileOrder;
  // The finished jobs as last seen, in the engine's order, to tell at once that nothing changed.
  QList<std::shared_ptr<const TransferJob>> m_finished;
  QList<HistoryModel::Row> m_finishedRows;
  QList<HistoryModel::Row> m_commandLineRows;
  bool m_loadingCommandLine = false;
  bool m_loadCommandLineAgain = false;

  // What a row with a card shows of it, by job id.
  struct CardLine {
    QString root;
    QString name;
    std::optional<card_release::CardVerdict> verdict;
    QString ejectFailure;
  };
  CardRelease m_cardRelease;
  QHash<QString, CardLine> m_cardLines;
  // Cards let go from a row, hidden until they are no longer listed as mounted.
  QSet<QString> m_ejectedCards;
  bool m_lookingAtCards = false;
  bool m_lookAtCardsAgain = false;
  bool m_ejecting = false;

  QScrollArea* m_scroll;
  QLabel* m_activeCount;
  QVBoxLayout* m_activeList;
  QLabel* m_noActive;
  QPushButton* m_historyToggle;
  QLabel* m_historyCount;
  Chevron* m_chevron;
  QPushButton* m_clear;
  QLabel* m_historyHint;
  QLabel* m_noHistory;
  QListView* m_historyView;
  HistoryModel* m_historyModel;
  HistoryDelegate* m_historyDelegate;
  QPointer<QMenu> m_rowMenu;
};

}  // namespace corvanta
