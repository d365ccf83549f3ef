#include "ui/queue/transfer_queue_panel.h"

#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine.h"
#include "ui/dialogs/confirmation.h"
#include "ui/queue/active_tile.h"
#include "ui/queue/chevron.h"
#include "ui/queue/history_delegate.h"
#include "ui/queue/queue_parts.h"
#include "ui/widgets/button_accessible.h"
#include "ui/widgets/frameless_scroll.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvanta {

namespace {
constexpr int tileSpacing = 10;
// The command line's imports the history shows at most, the latest.
constexpr int commandLineRowLimit = 200;
}  // namespace

TransferQueuePanel::TransferQueuePanel(TransferEngine& engine,
                                       std::shared_ptr<Confirmation> confirmation, QWidget* parent)
    : QWidget(parent),
      m_engine(engine),
      m_confirmation(std::move(confirmation)),
      m_scroll(new QScrollArea(this)) {
  setObjectName(QStringLiteral("transferQueue"));
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("transferQueueContent"));

  // The active section's heading with its count.
  auto* heading = new QLabel(tr("Active transfers"), content);
  heading->setObjectName(QStringLiteral("activeHeading"));
  QFont bold = heading->font();
  bold.setWeight(QFont::DemiBold);
  heading->setFont(bold);
  m_activeCount = queue::makeCountPill(content);
  m_activeCount->setObjectName(QStringLiteral("activeCount"));
  auto* headingRow = new QHBoxLayout;
  headingRow->setSpacing(8);
  headingRow->addWidget(heading);
  headingRow->addWidget(m_activeCount);
  headingRow->addStretch(1);

  m_activeList = new QVBoxLayout;
  m_activeList->setSpacing(tileSpacing);
  m_noActive = queue::makeEmptyLine(tr("No active transfers"), content);
  m_noActive->setObjectName(QStringLiteral("noActiveTransfers"));

  // The history heading: one tappable area with the text, the count and the chevron.
  m_historyToggle = new QPushButton(content);
  m_historyToggle->setObjectName(QStringLiteral("historyToggle"));
  m_historyToggle->setCheckable(true);
  // Opened and closed by a click only, a screen reader's toggle included.
  accessibility::clickOnEveryAction(m_historyToggle, QAccessible::Button);
  m_historyToggle->setCursor(Qt::PointingHandCursor);
  m_historyToggle->setAccessibleName(tr("History"));
  m_historyToggle->setStyleSheet(QStringLiteral(
      "QPushButton#historyToggle { background: transparent; border: none; border-radius: 8px; "
      "text-align: left; padding: 0; }"
      "QPushButton#historyToggle:hover { background: rgba(255, 255, 255, 0.05); }"
      "QPushButton#historyToggle:focus { border: 1px solid rgba(255, 255, 255, 0.4); }"));
  auto* historyLabel = new QLabel(tr("History"), m_historyToggle);
  historyLabel->setObjectName(QStringLiteral("historyHeading"));
  historyLabel->setFont(bold);
  m_historyCount = queue::makeCountPill(m_historyToggle);
  m_historyCount->setObjectName(QStringLiteral("historyCount"));
  m_chevron = new Chevron(m_historyToggle);
  m_chevron->setObjectName(QStringLiteral("historyChevron"));
  for (QWidget* part :
       {static_cast<QWidget*>(historyLabel), static_cast<QWidget*>(m_historyCount)}) {
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  auto* toggleRow = new QHBoxLayout(m_historyToggle);
  toggleRow->setContentsMargins(4, 4, 4, 4);
  toggleRow->setSpacing(8);
  toggleRow->addWidget(historyLabel);
  toggleRow->addWidget(m_historyCount);
  toggleRow->addWidget(m_chevron);
  toggleRow->addStretch(1);
  // A push button sizes itself by its own text, not by what it holds.
  m_historyToggle->setMinimumHeight(toggleRow->totalSizeHint().height());
  connect(m_historyToggle, &QPushButton::clicked, this, &TransferQueuePanel::toggleHistory);

  m_clear = queue::makeSmallButton(tr("Clear"), true, content);
  m_clear->setObjectName(QStringLiteral("clearHistoryButton"));
  m_clear->setAccessibleName(tr("Clear history"));
  connect(m_clear, &QPushButton::clicked, this, [this] {
    clearHistory();  // not awaited: the list, through the engine's changed
  });
  auto* historyRow = new QHBoxLayout;
  historyRow->setSpacing(8);
  historyRow->addWidget(m_historyToggle, 1);
  historyRow->addWidget(m_clear);

  m_historyHint = queue::makeEmptyLine(QString(), content);
  m_historyHint->setObjectName(QStringLiteral("historyHint"));
  // It says "Tap to view history": a tap opens the history as the heading does (the heading is
  // where the keyboard and a screen reader do it).
  m_historyHint->setCursor(Qt::PointingHandCursor);
  m_historyHint->installEventFilter(this);
  m_noHistory = queue::makeEmptyLine(tr("No history yet"), content);
  m_noHistory->setObjectName(QStringLiteral("noHistory"));

  m_historyModel = new HistoryModel(this);
  m_historyDelegate = new HistoryDelegate(this);
  m_historyView = new QListView(content);
  m_historyView->setObjectName(QStringLiteral("historyList"));
  m_historyView->setAccessibleName(tr("History"));
  m_historyView->setModel(m_historyModel);
  m_historyView->setItemDelegate(m_historyDelegate);
  m_historyView->setFrameShape(QFrame::NoFrame);
  m_historyView->setSelectionMode(QAbstractItemView::NoSelection);
  // The keyboard walks the rows with the arrows; Enter or the menu key opens a row's actions.
  m_historyView->setFocusPolicy(Qt::StrongFocus);
  m_historyView->setContextMenuPolicy(Qt::CustomContextMenu);
  m_historyView->viewport()->setMouseTracking(true);
  m_historyView->installEventFilter(this);
  connect(m_historyView, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = m_historyView->indexAt(at);
    if (index.isValid()) {
      m_historyView->setCurrentIndex(index);
      showRowMenu(index, m_historyView->viewport()->mapToGlobal(at));
    }
  });
  m_historyView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_historyView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_historyView->setResizeMode(QListView::Adjust);
  m_historyView->viewport()->setAutoFillBackground(false);
  m_historyView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  m_historyView->viewport()->installEventFilter(this);
  connect(m_historyModel, &QAbstractItemModel::rowsInserted, this,
          &TransferQueuePanel::updateHistoryHeight);
  connect(m_historyModel, &QAbstractItemModel::modelReset, this,
          &TransferQueuePanel::updateHistoryHeight);
  connect(m_historyModel, &QAbstractItemModel::dataChanged, this,
          &TransferQueuePanel::updateHistoryHeight);

  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addLayout(headingRow);
  column->addLayout(m_activeList);
  column->addWidget(m_noActive);
  column->addWidget(queue::makeDividerLine(content));
  column->addLayout(historyRow);
  column->addWidget(m_historyHint);
  column->addWidget(m_noHistory);
  column->addWidget(m_historyView);
  column->addStretch(1);

  // The whole content scrolls as one column.
  setUpFramelessScroll(m_scroll, content, QStringLiteral("transferQueueScroll"));
  content->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_scroll);

  connect(&m_engine, &TransferEngine::changed, this, &TransferQueuePanel::onEngineChanged);
  refresh();
  loadCommandLineImports();
}

void TransferQueuePanel::onEngineChanged(const QString& jobId) {
  // The common case, a progress tick of the running job: its tile alone changes. The sections,
  // their counts and the history stay as they are while the job is active.
  if (!jobId.isEmpty()) {
    const auto known = m_activeJobs.constFind(jobId);
    if (known != m_activeJobs.cend() && isActive((*known)->status)) {
      m_tiles.value(jobId)->setJob(**known);
      return;
    }
  }
  if (refresh()) {
    lookAtCards();  // a job from a card may have ended
  }
  // The list changed, or a job left it: a command-line import may have ended meanwhile too.
  loadCommandLineImports();
}

void TransferQueuePanel::loadCommandLineImports() {
  std::shared_ptr<const ImportHistory> history = m_engine.history();
  if (!history) {
    return;
  }
  if (m_loadingCommandLine) {
    m_loadCommandLineAgain = true;
    return;
  }
  m_loadingCommandLine = true;
  m_loadCommandLineAgain = false;
  // No coroutine waits on the read: one left suspended when the application ends before the
  // answer arrives would never be resumed nor freed. The answer is a call queued on the
  // application object, which drops it (with what it holds) should it never be delivered.
  ioPool().start([history = std::move(history), self = QPointer<TransferQueuePanel>(this)] {
    QList<ImportSummary> imports;
    try {
      QString failure;
      imports = history->commandLineImports(commandLineRowLimit, &failure);
      if (!failure.isEmpty()) {
        qWarning().noquote() << "Could not read the command line's imports:" << failure;
      }
    } catch (const std::exception& error) {
      qCritical().noquote() << "Unhandled error while reading the command line's imports:"
                            << error.what();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, imports = std::move(imports)] {
          if (self) {
            self->showCommandLineImports(imports);
          }
        },
        Qt::QueuedConnection);
  });
}

void TransferQueuePanel::showCommandLineImports(const QList<ImportSummary>& imports) {
  m_loadingCommandLine = false;
  QList<HistoryModel::Row> rows;
  rows.reserve(imports.size());
  for (const ImportSummary& import : imports) {
    rows.append(HistoryModel::Row::of(import));
  }
  if (rows != m_commandLineRows) {
    m_commandLineRows = std::move(rows);
    showHistoryRows();
    updateSections();
  }
  if (m_loadCommandLineAgain) {
    loadCommandLineImports();
  }
}

bool TransferQueuePanel::refresh() {
  const QList<std::shared_ptr<const TransferJob>> jobs = m_engine.jobs();
  QList<std::shared_ptr<const TransferJob>> active;
  QList<std::shared_ptr<const TransferJob>> finished;
  for (const auto& job : jobs) {
    if (isActive(job->status)) {
      active.append(job);
    } else if (isFinished(job->status)) {
      finished.append(job);
    }
  }
  updateActive(active);
  const bool historyChanged = updateHistory(finished);
  updateSections();
  return historyChanged;
}

// Reuses tiles by job id, so that a job keeps its widget across refreshes. With tiles for A and B
// and active jobs B and C, B's tile is taken over, C gets a new one, and A's is what remains in
// m_tiles and is removed.
void TransferQueuePanel::updateActive(const QList<std::shared_ptr<const TransferJob>>& active) {
  QList<ActiveTile*> order;
  order.reserve(active.size());
  QHash<QString, ActiveTile*> kept;
  m_activeJobs.clear();
  for (const auto& job : active) {
    m_activeJobs.insert(job->id, job);
    // take() removes the tile from the map, so after the loop m_tiles holds just those without an
    // active job.
    ActiveTile* tile = m_tiles.take(job->id);
    if (tile == nullptr) {
      tile = new ActiveTile(m_engine, m_scroll->widget());
    }
    tile->setJob(*job);
    kept.insert(job->id, tile);
    order.append(tile);
  }
  // Tiles of jobs that left the list go once the event that led here has ended: one of their
  // buttons may be what is being pressed.
  for (ActiveTile* gone : std::as_const(m_tiles)) {
    gone->hide();
    gone->deleteLater();
  }
  m_tiles = std::move(kept);
  // The layout is rebuilt only when the tiles or their order changed; otherwise setJob above was
  // enough.
  if (order != m_tileOrder) {
    // The old order may name tiles that were just given to deleteLater. They live until control
    // returns to the event loop, so taking them out of the layout here is still valid.
    for (ActiveTile* tile : std::as_const(m_tileOrder)) {
      m_activeList->removeWidget(tile);
    }
    for (ActiveTile* tile : std::as_const(order)) {
      m_activeList->addWidget(tile);
      tile->show();
    }
    // Set before updateTabOrder, which walks m_tileOrder.
    m_tileOrder = std::move(order);
    updateTabOrder();
  }
}

bool TransferQueuePanel::updateHistory(const QList<std::shared_ptr<const TransferJob>>& finished) {
  // The common case, a progress notification: the same finished records, unchanged.
  bool same = finished.size() == m_finished.size();
  for (qsizetype i = 0; same && i < finished.size(); ++i) {
    same = finished[i] == m_finished[i] && m_finishedRows[i].shows(*finished[i]);
  }
  if (same) {
    return false;
  }
  m_finished = finished;
  m_finishedRows.clear();
  m_finishedRows.reserve(finished.size());
  for (const auto& job : finished) {
    m_finishedRows.append(HistoryModel::Row::of(*job));
  }
  showHistoryRows();
  return true;
}

void TransferQueuePanel::showHistoryRows() {
  // Newest first, the command line's imports among the app's own: ids begin with the creation
  // time in milliseconds, all of one length (the command line's carry a part of their own after
  // it), so text order is time order.
  QList<HistoryModel::Row> rows = m_finishedRows;
  for (HistoryModel::Row& row : rows) {
    const auto line = m_cardLines.constFind(row.id);
    if (line != m_cardLines.cend()) {
      row.cardRoot = line->root;
      row.cardName = line->name;
      row.verdict = line->verdict;
      row.ejectFailure = line->ejectFailure;
    }
  }
  rows.append(m_commandLineRows);
  std::stable_sort(
      rows.begin(), rows.end(),
      [](const HistoryModel::Row& a, const HistoryModel::Row& b) { return a.id > b.id; });
  m_historyModel->setRows(std::move(rows));
}

// Derives every heading, count and visibility from the tile order, the model and
// m_historyExpanded. Unfolded, the history shows either its rows with the Clear button or the
// empty line; folded, only the hint.
void TransferQueuePanel::updateSections() {
  const qsizetype activeCount = m_tileOrder.size();
  const qsizetype historyCount = m_historyModel->rowCount();
  m_activeCount->setText(QString::number(activeCount));
  m_historyCount->setText(QString::number(historyCount));
  const QString description = tr("%n finished transfers", nullptr, static_cast<int>(historyCount));
  // Left untouched when the count is the same, as this runs on every refresh.
  if (m_historyToggle->accessibleDescription() != description) {
    m_historyToggle->setAccessibleDescription(description);
  }
  m_noActive->setVisible(activeCount == 0);

  // m_historyExpanded decides, not the button: a click has already flipped the button's own
  // checked state, and this brings it in line. setChecked does not emit clicked, so toggleHistory
  // is not called again.
  m_historyToggle->setChecked(m_historyExpanded);
  m_chevron->setTurned(m_historyExpanded);
  m_clear->setVisible(m_historyExpanded && historyCount > 0);
  m_historyView->setVisible(m_historyExpanded && historyCount > 0);
  m_noHistory->setVisible(m_historyExpanded && historyCount == 0);
  m_historyHint->setVisible(!m_historyExpanded);
  if (!m_historyExpanded) {
    m_historyHint->setText(historyCount == 0 ? tr("No transfers yet") : tr("Tap to view history"));
    // With no active job the hint is centred as an empty state; below tiles it is a plain line at
    // the left.
    queue::setCentered(m_historyHint, activeCount == 0);
  }
}

// Gives the view exactly the height of its rows: rows of 60, 60 and 96 make 216. The row heights
// depend on the width the delegate was last given, so after a resize setWidth must come before
// this.
void TransferQueuePanel::updateHistoryHeight() {
  const QFont font = m_historyView->font();
  int height = 0;
  for (const HistoryModel::Row& row : m_historyModel->rows()) {
    height += m_historyDelegate->rowHeight(row, font);
  }
  m_historyView->setFixedHeight(height);
}

QSize TransferQueuePanel::sizeHint() const {
  // The natural height is the whole column's: where the home screen lets the panel take it (the
  // compact layout), the screen's own column scrolls instead of this one.
  return m_scroll->widget()->sizeHint();
}

bool TransferQueuePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest) {
    const QSize hint = m_scroll->widget()->sizeHint();
    if (hint != m_contentHint) {
      m_contentHint = hint;
      updateGeometry();
    }
  }
  if (watched == m_historyHint && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_historyExpanded) {
    toggleHistory();
    return true;
  }
  if (watched == m_historyView->viewport()) {
    historyViewportEvent(event);
  }
  if (watched == m_historyView && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool menuKey = key->key() == Qt::Key_Menu || key->key() == Qt::Key_Return ||
                         key->key() == Qt::Key_Enter ||
                         (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
    const QModelIndex index = m_historyView->currentIndex();
    if (key->key() == Qt::Key_Space && index.isValid()) {
      toggleRow(index);
      return true;
    }
    if (menuKey && index.isValid()) {
      const QRect rect = m_historyView->visualRect(index);
      showRowMenu(index, m_historyView->viewport()->mapToGlobal(rect.topLeft() + QPoint(24, 24)));
      return true;
    }
  }
  // The tiles' heights follow the width, through the failed jobs' wrapped messages.
  if (watched == m_historyView->viewport() && event->type() == QEvent::Resize) {
    const int width = m_historyView->viewport()->width();
    if (width != m_historyDelegate->width()) {
      m_historyDelegate->setWidth(width);
      updateHistoryHeight();
      m_historyView->doItemsLayout();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TransferQueuePanel::historyViewportEvent(QEvent* event) {
  const auto actionUnder =
      [this](const QPoint& at) -> std::optional<std::pair<QString, HistoryModel::Action>> {
    const QModelIndex index = m_historyView->indexAt(at);
    if (!index.isValid()) {
      return std::nullopt;
    }
    const HistoryModel::Row& row = m_historyModel->rows().at(index.row());
    const auto action = m_historyDelegate->actionAt(row, m_historyView->font(),
                                                    m_historyView->visualRect(index), at);
    if (!action) {
      return std::nullopt;
    }
    return std::make_pair(row.id, *action);
  };
  if (event->type() == QEvent::MouseMove) {
    const auto* move = static_cast<QMouseEvent*>(event);
    m_historyView->viewport()->setCursor(
        actionUnder(move->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  } else if (event->type() == QEvent::MouseButtonRelease) {
    const auto* release = static_cast<QMouseEvent*>(event);
    if (release->button() == Qt::LeftButton) {
      const QPoint at = release->position().toPoint();
      if (const auto hit = actionUnder(at)) {
        runAction(hit->first, hit->second);
      } else if (const QModelIndex index = m_historyView->indexAt(at); index.isValid()) {
        toggleRow(index);  // elsewhere on a tile: its detail line opens or closes
      }
    }
  }
}

void TransferQueuePanel::toggleRow(const QModelIndex& index) {
  if (!index.isValid() || index.row() >= m_historyModel->rows().size()) {
    return;
  }
  m_historyModel->toggleExpanded(m_historyModel->rows().at(index.row()).id);
  m_historyView->doItemsLayout();
}

void TransferQueuePanel::runAction(const QString& jobId, HistoryModel::Action action) {
  switch (action) {
    case HistoryModel::Action::retry:
      m_engine.retryJob(jobId);
      break;
    case HistoryModel::Action::eject:
      ejectCard(jobId);  // not awaited: the row shows its failure, the message its end
      break;
    case HistoryModel::Action::openDestination:
      for (const HistoryModel::Row& row : m_historyModel->rows()) {
        if (row.id == jobId) {
          Q_EMIT openFolderRequested(row.destination);
        }
      }
      break;
  }
}

void TransferQueuePanel::showRowMenu(const QModelIndex& index, const QPoint& globalPos) {
  if (!index.isValid() || index.row() >= m_historyModel->rows().size()) {
    return;
  }
  if (m_rowMenu) {
    // At most one row menu is open at a time.
    m_rowMenu->close();
  }
  const HistoryModel::Row& row = m_historyModel->rows().at(index.row());
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("historyRowMenu"));
  // popup below returns while the menu is still open, so the menu has to delete itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const HistoryModel::Action action : HistoryModel::actions(row)) {
    QAction* entry = menu->addAction(HistoryModel::actionLabel(action));
    // Acted on once the menu has closed: Retry changes the list the menu was opened over.
    connect(entry, &QAction::triggered, this, [this, id = row.id, action] {
      // A zero timer runs on the next pass of the event loop. Having the panel as its context
      // drops the call if the panel is destroyed first. The id was captured by value, since the
      // row reference ends with this function.
      QTimer::singleShot(0, this, [this, id, action] { runAction(id, action); });
    });
  }
  m_rowMenu = menu;
  menu->popup(globalPos);
}

// New tiles would otherwise come last, because the default tab order follows creation. Each widget
// is linked to the one before it: two tiles give seven widgets and six links, from the first
// tile's status button to the history list.
void TransferQueuePanel::updateTabOrder() {
  QWidget* previous = nullptr;
  const auto chain = [&previous](QWidget* next) {
    if (previous != nullptr) {
      QWidget::setTabOrder(previous, next);
    }
    previous = next;
  };
  for (ActiveTile* tile : std::as_const(m_tileOrder)) {
    chain(tile->statusButton());
    chain(tile->cancelButton());
  }
  chain(m_historyToggle);
  chain(m_clear);
  chain(m_historyView);
}

void TransferQueuePanel::toggleHistory() {
  m_historyExpanded = !m_historyExpanded;
  if (m_historyExpanded) {
    // The command line may have imported since the last look.
    loadCommandLineImports();
  }
  updateSections();
  Q_EMIT historyToggled(m_historyExpanded);
}

QCoro::Task<void> TransferQueuePanel::clearHistory() {
  // The panel may be destroyed while the question is open. The guarded pointer notices that, and
  // the local shared pointer keeps the confirmation alive until it has answered.
  const QPointer<TransferQueuePanel> self(this);
  const std::shared_ptr<Confirmation> confirmation = m_confirmation;
  Confirmation::Request request;
  request.title = tr("Clear history?");
  request.text = tr("This will remove completed, failed, and cancelled transfers from history.");
  request.confirmLabel = tr("Clear");
  request.cancelLabel = tr("Cancel");
  try {
    const bool confirmed = co_await confirmation->confirm(this, request);
    // self is tested first because m_engine is reached through this, which may be gone after the
    // wait. The rows are not removed here; they follow through refresh.
    if (self && confirmed) {
      m_engine.clearHistory();
    }
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not ask to clear the history:" << error.what();
  }
}

}  // namespace corvanta
