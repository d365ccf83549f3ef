/*
 * Lists the files an import would take, shows them as a grid of checkable shots and hands up the
 * paths of the checked ones. start() opens the dialog and runs listFolder(), whose result
 * showListing() puts into the grid together with a new ThumbnailLoader. The loader describes tiles
 * to the grid as it goes, and its allLoaded signal leads to arrangeByCaptureTime(), which reorders
 * both by one mapping. The checks live in the grid; its checksChanged signal drives refresh(),
 * which updates the count and the buttons. Until a listing arrives the grid is empty and m_loader
 * is null.
 */
#include "ui/card_preview/card_preview_dialog.h"

#include "ui/card_preview/thumbnail_grid.h"
#include "ui/card_preview/thumbnail_loader.h"
#include "ui/queue/queue_parts.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace corvanta::card_preview {

namespace {

QPushButton* chip(const QString& text, const QString& name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  theme::makeOutlined(button);
  return button;
}

}  // namespace

CardPreviewDialog::CardPreviewDialog(Inputs inputs, QWidget* page)
    : ModalDialog(tr("Choose files to import"), contentWidth, true, page),
      m_inputs(std::move(inputs)),
      m_source(new QLabel(this)),
      m_stack(new QStackedWidget(this)),
      m_status(new QLabel(tr("Reading the files…"), this)),
      m_grid(new ThumbnailGrid(this)),
      m_selection(new QLabel(this)),
      m_all(chip(tr("All"), QStringLiteral("previewAll"), this)),
      m_none(chip(tr("None"), QStringLiteral("previewNone"), this)),
      m_newOnly(chip(tr("New only"), QStringLiteral("previewNewOnly"), this)),
      m_cancel(new QPushButton(tr("Cancel"), this)),
      m_import(new QPushButton(tr("Import selected"), this)) {
  setObjectName(QStringLiteral("cardPreviewDialog"));

  m_source->setObjectName(QStringLiteral("previewSource"));
  m_source->setTextFormat(Qt::PlainText);
  m_source->setText(m_inputs.request.source);
  QPalette secondary = m_source->palette();
  secondary.setColor(QPalette::WindowText, theme::white(theme::secondaryTextOpacity));
  m_source->setPalette(secondary);

  m_status->setObjectName(QStringLiteral("previewStatus"));
  m_status->setAlignment(Qt::AlignCenter);
  m_status->setWordWrap(true);
  m_status->setPalette(secondary);
  // The first page added to a QStackedWidget becomes the current one, so the status line shows
  // until showListing() switches to the grid. An empty or failed listing stays on this page.
  m_stack->addWidget(m_status);
  m_stack->addWidget(m_grid);
  m_stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  m_all->setAccessibleDescription(tr("Check every file"));
  m_none->setAccessibleDescription(tr("Uncheck every file"));
  m_newOnly->setAccessibleDescription(tr("Check only the files not imported before"));
  connect(m_all, &QPushButton::clicked, this,
          [this] { m_grid->setAllChecked(QList<bool>(m_grid->items().size(), true)); });
  connect(m_none, &QPushButton::clicked, this,
          [this] { m_grid->setAllChecked(QList<bool>(m_grid->items().size(), false)); });
  connect(m_newOnly, &QPushButton::clicked, this,
          [this] { m_grid->setAllChecked(newOnlyChecks()); });
  connect(m_grid, &ThumbnailGrid::checksChanged, this, &CardPreviewDialog::refresh);
  // The grid's request and the button end in the same method, which tests the button's state
  // because the grid may ask with nothing checked.
  connect(m_grid, &ThumbnailGrid::importRequested, this, &CardPreviewDialog::importSelected);

  m_selection->setObjectName(QStringLiteral("previewSelection"));
  m_selection->setTextFormat(Qt::PlainText);

  m_cancel->setObjectName(QStringLiteral("previewCancel"));
  m_cancel->setFlat(true);
  m_import->setObjectName(QStringLiteral("previewImport"));
  theme::makePrimary(m_import);
  connect(m_cancel, &QPushButton::clicked, this, &CardPreviewDialog::dismiss);
  connect(m_import, &QPushButton::clicked, this, &CardPreviewDialog::importSelected);

  auto* checks = new QHBoxLayout;
  checks->setSpacing(8);
  checks->addWidget(m_all);
  checks->addWidget(m_none);
  checks->addWidget(m_newOnly);
  checks->addStretch(1);
  checks->addWidget(m_selection);

  QVBoxLayout* content = contentLayout();
  content->addWidget(m_source);
  content->addLayout(checks);
  content->addWidget(m_stack, 1);
  addAction(m_cancel);
  addAction(m_import);
  setDefaultButton(m_import);
  // The grid first after the title: Tab then reaches the check buttons and the actions.
  setTabOrder(m_grid, m_all);
  setTabOrder(m_all, m_none);
  setTabOrder(m_none, m_newOnly);
  setTabOrder(m_newOnly, m_cancel);
  setTabOrder(m_cancel, m_import);
  fitToPage();
  refresh();
}

// Gives the stack the page's height less the margins and the fixed parts, but at least 160. A page
// 400 high leaves 150 even before the margins, so the minimum becomes 160.
void CardPreviewDialog::fitToPage() {
  // What the title, the lines above the grid and the actions take, with the box's padding.
  constexpr int besideTheGrid = 250;
  const int height = parentWidget()->height() - 2 * pageMargin - besideTheGrid;
  m_stack->setMinimumHeight(std::max(160, height));
}

bool CardPreviewDialog::eventFilter(QObject* watched, QEvent* event) {
  // Before the box is placed again for the window's new size.
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    fitToPage();
  }
  // The resize is passed on after the new minimum is set, so the base class handles it with the
  // height already updated.
  return ModalDialog::eventFilter(watched, event);
}

void CardPreviewDialog::start() {
  // Opened first, so that the reading status is on screen during a slow listing and showListing()
  // can call relayout() on an open dialog.
  open();
  listFolder();  // not awaited: the dialog shows the listing, or why there is none
}

// Nobody awaits this task, so failures end here as a status text instead of reaching a caller. The
// dialog may be closed during the listing, and `self` is tested before a member is touched again.
QCoro::Task<void> CardPreviewDialog::listFolder() {
  const QPointer<CardPreviewDialog> self(this);
  // A copy, because the warning below still names the folder when the dialog is gone.
  const JobRequest request = m_inputs.request;
  try {
    const CardListing listing = co_await m_inputs.list(request);
    if (self) {
      showListing(listing);
    }
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not list" << request.source << ':' << error.what();
    if (self) {
      m_status->setText(tr("The folder could not be read (permission or device issue)."));
    }
  } catch (...) {
    if (self) {
      m_status->setText(tr("The folder could not be read (permission or device issue)."));
    }
  }
}

void CardPreviewDialog::showListing(const CardListing& listing) {
  // Set for an empty listing too, so the selection line then reads as a count of 0 instead of
  // staying blank.
  m_listed = true;
  m_totalFiles = listing.files;
  if (listing.items.isEmpty()) {
    // With no shots there is no loader and no allLoaded signal to wait for, so the empty listing
    // counts as arranged at once.
    m_arranged = true;
    m_status->setText(tr("There are no files to import here."));
    refresh();
    return;
  }
  // One check per shot, in the order of listing.items; the grid pairs them by position.
  QList<bool> checks;
  for (const PreviewItem& item : listing.items) {
    checks.append(!item.importedBefore());
  }
  const QSize shown(ThumbnailGrid::tileWidth - 16, ThumbnailGrid::pictureHeight);
  m_loader = new ThumbnailLoader(listing.items, shown, this);
  m_grid->setItems(listing.items, listing.days, checks);
  m_grid->setLoader(m_loader);
  connect(m_loader, &ThumbnailLoader::described, m_grid, &ThumbnailGrid::describe);
  connect(m_loader, &ThumbnailLoader::allLoaded, this, &CardPreviewDialog::arrangeByCaptureTime);
  // The grid takes the focus from the dialog's buttons (Cancel had it while there was nothing
  // else to focus); not from another dialog opened over this one.
  QWidget* focused = QApplication::focusWidget();
  m_stack->setCurrentWidget(m_grid);
  relayout();
  if (focused == nullptr || isAncestorOf(focused)) {
    m_grid->setFocus(Qt::OtherFocusReason);
  }
  refresh();
}

void CardPreviewDialog::arrangeByCaptureTime() {
  // Every header has been read: the shots go in capture-time order under their capture days,
  // once, rather than a tile at a time under the user's hand.
  QList<ListedFile> files;
  QHash<QString, qsizetype> placeOf;
  const QList<PreviewItem>& shown = m_grid->items();
  for (qsizetype i = 0; i < shown.size(); ++i) {
    files += shown[i].members;
    placeOf.insert(shown[i].lead().relative, i);
  }
  // Grouping starts again from the single files, because the capture times read meanwhile can
  // change the order and the days.
  const CardListing arranged = arrangeListing(files);
  QList<qsizetype> previous;
  previous.reserve(arranged.items.size());
  for (const PreviewItem& item : arranged.items) {
    // previous[i] is the old place of the shot now at i: A, B, C rearranged as C, A, B gives 2, 0,
    // 1. Shots are recognized by the path of their lead file, and -1 marks one that was not a lead
    // before.
    previous.append(placeOf.value(item.lead().relative, -1));
  }
  if (arranged.items.size() != shown.size() || previous.contains(-1)) {
    return;  // not the same shots: nothing moves
  }
  // Loader and grid take the same mapping, so a position stays the same shot in both. Reordering
  // one alone would put pictures on the wrong tiles.
  m_loader->reorder(previous);
  m_grid->rearrange(arranged.items, arranged.days, previous);
  m_arranged = true;
}

// Applies the rule showListing() used for the first checks, so "New only" brings back the
// selection the dialog started with.
QList<bool> CardPreviewDialog::newOnlyChecks() const {
  QList<bool> checks;
  for (const PreviewItem& item : m_grid->items()) {
    checks.append(!item.importedBefore());
  }
  return checks;
}

QStringList CardPreviewDialog::checkedFiles() const {
  QStringList files;
  const QList<PreviewItem>& items = m_grid->items();
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (m_grid->isChecked(i)) {
      // A shot can hold several files, and checking it takes them together: a shot of two files
      // adds two paths.
      files += items[i].relativePaths();
    }
  }
  return files;
}

// Counts files, not shots: two checked shots of two files and one of a single file make 5, set
// against the listing's total. The sum of bytes is 64-bit, as a card's files easily pass what 32
// bits hold.
QString CardPreviewDialog::selectionText() const {
  qint64 files = 0;
  qint64 bytes = 0;
  const QList<PreviewItem>& items = m_grid->items();
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (m_grid->isChecked(i)) {
      files += items[i].members.size();
      bytes += items[i].bytes();
    }
  }
  return tr("%1 of %2 files selected · %3")
      .arg(files)
      .arg(m_totalFiles)
      .arg(queue::sizeText(bytes));
}

void CardPreviewDialog::refresh() {
  const bool any = !m_grid->items().isEmpty();
  // Blank while the listing runs or after it failed, so a count of 0 is not mistaken for an empty
  // folder.
  m_selection->setText(m_listed ? selectionText() : QString());
  m_selection->setAccessibleName(m_selection->text());
  for (QPushButton* button : {m_all, m_none, m_newOnly}) {
    button->setEnabled(any);
  }
  // Needs at least one checked shot and no earlier request. importSelected() relies on this state,
  // so a change to the checks must be followed by refresh().
  m_import->setEnabled(any && !m_requested && m_grid->checks().contains(true));
}

void CardPreviewDialog::importSelected() {
  if (!m_import->isEnabled()) {
    return;
  }
  m_requested = true;
  // The paths are gathered before the signal goes out and the dialog closes last, so the receiver
  // gets a finished list that no longer depends on the grid.
  const QStringList files = checkedFiles();
  Q_EMIT importRequested(files);
  finish();
}

}  // namespace corvanta::card_preview
