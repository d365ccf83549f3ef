/*
 * Checks a folder's files against its hash lists or the import history, and shows the progress and
 * then the result in a modal dialog. run() starts the poll timer and awaits the manifest check
 * where that is built in, which hands over to the history check if the folder has nothing to
 * compare with; otherwise it goes to the history check at once. Both finish in showOutcome, which
 * turns Cancel into Close. The dialog can be destroyed while a check is awaited, so the coroutines
 * hold a QPointer to it and test that before touching members again, and the stop flag lives in a
 * shared block that outlasts the dialog.
 */
#include "ui/archive/archive_check_dialog.h"

#include "platform/fs/io_pool.h"
#include "services/history/copy_check.h"
#include "services/history/import_history.h"
#include "ui/theme.h"

#ifdef CORVANTA_MANIFESTS
#include "services/manifests/manifest_check.h"
#endif

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvanta {

namespace {
// The bar counts in thousandths because QProgressBar takes int values, while the progress is
// counted in qint64.
constexpr int barSteps = 1000;
constexpr int pollMs = 100;
// Limits the height of the list, not its content: further problems are still added and can be
// scrolled to.
constexpr int maxProblemRows = 10;
}  // namespace

// What the pool's check and the dialog share: the pool writes the progress and reads the stop.
struct ArchiveCheckDialog::Shared {
  // done and total are stored one after the other, so a poll in between can pair a new value with
  // an old one. That only misplaces the bar until the next tick.
  std::atomic<qint64> done{0};
  std::atomic<qint64> total{0};
  // Nothing clears this once it is set, so after a cancel another check needs a new dialog.
  std::atomic<bool> stop{false};
};

// Only builds the widgets; no file is read until run() is called. The history may be null, which
// checkAgainstHistory answers with a message.
ArchiveCheckDialog::ArchiveCheckDialog(QString folder, std::shared_ptr<const ImportHistory> history,
                                       QWidget* page)
    : ModalDialog(tr("Check archive"), contentWidth, true, page),
      m_folder(std::move(folder)),
      m_history(std::move(history)),
      m_shared(std::make_shared<Shared>()),
      m_status(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_problems(new QListWidget(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)),
      m_poll(new QTimer(this)) {
  setObjectName(QStringLiteral("archiveCheckDialog"));
  auto* folderLine = new QLabel(QDir::toNativeSeparators(m_folder), this);
  folderLine->setObjectName(QStringLiteral("archiveFolder"));
  // Plain text, so that a folder name containing something like "<b>" is shown as it is and not
  // read as markup.
  folderLine->setTextFormat(Qt::PlainText);
  folderLine->setWordWrap(true);
  m_status->setObjectName(QStringLiteral("archiveStatus"));
  m_status->setTextFormat(Qt::PlainText);
  m_status->setWordWrap(true);
  QPalette statusPalette = m_status->palette();
  statusPalette.setColor(QPalette::WindowText, theme::white(theme::secondaryTextOpacity));
  m_status->setPalette(statusPalette);
  m_bar->setObjectName(QStringLiteral("archiveProgress"));
  m_bar->setAccessibleName(tr("Check progress"));
  m_bar->setRange(0, barSteps);
  m_bar->setTextVisible(false);
  m_bar->setFixedHeight(10);
  // The radius of 5 pixels is half the fixed height of 10, which makes the ends round.
  m_bar->setStyleSheet(
      QStringLiteral("QProgressBar { border: none; border-radius: 5px; background: "
                     "rgba(255, 255, 255, 0.12); }"
                     "QProgressBar::chunk { border-radius: 5px; background: %1; }")
          .arg(QColor::fromRgba(theme::accentViolet).name()));
  m_problems->setObjectName(QStringLiteral("archiveProblems"));
  m_problems->setAccessibleName(tr("Changed and missing files"));
  m_problems->setVisible(false);
  m_cancel->setObjectName(QStringLiteral("archiveCancel"));
  m_cancel->setAccessibleName(tr("Cancel the check"));
  connect(m_cancel, &QPushButton::clicked, this, &ArchiveCheckDialog::dismiss);
  m_poll->setInterval(pollMs);
  // The pool's work only writes the shared numbers; the timer reads them on the dialog's own
  // thread, where widgets may be changed.
  connect(m_poll, &QTimer::timeout, this,
          [this] { showProgress(m_shared->done.load(), m_shared->total.load()); });

  QVBoxLayout* content = contentLayout();
  content->addWidget(folderLine);
  content->addSpacing(4);
  content->addWidget(m_bar);
  content->addWidget(m_status);
  content->addWidget(m_problems);
  addAction(m_cancel);
  setDefaultButton(m_cancel);
  m_status->setText(tr("Reading the files…"));
}

// Setting the flag is enough: the work in the pool holds its own reference to the shared block, so
// the flag can still be read after the dialog is gone.
ArchiveCheckDialog::~ArchiveCheckDialog() {
  m_shared->stop = true;
}

QStringList ArchiveCheckDialog::problemLines() const {
  QStringList lines;
  for (int i = 0; i < m_problems->count(); ++i) {
    lines.append(m_problems->item(i)->text());
  }
  return lines;
}

// Means two things, depending on m_checking. During a check it only asks for the stop and leaves
// the dialog open, with the button disabled until showOutcome enables it again; once the outcome
// is shown, it closes the dialog.
void ArchiveCheckDialog::dismiss() {
  if (m_checking) {
    m_shared->stop = true;  // the check ends at its next file and says so
    m_cancel->setEnabled(false);
    m_status->setText(tr("Cancelling…"));
    return;
  }
  finish();
}

void ArchiveCheckDialog::showProgress(qint64 done, qint64 total) {
  m_bar->setValue(total > 0 ? int(double(done) / double(total) * barSteps) : 0);
}

// Ends the checking state on success, cancel and failure alike. The timer stops first, so that no
// later tick moves the bar back from full, and clearing m_checking lets the next dismiss close the
// dialog.
void ArchiveCheckDialog::showOutcome(const QString& status, const QStringList& problems) {
  m_poll->stop();
  m_checking = false;
  m_bar->setValue(barSteps);
  m_status->setText(status);
  m_problems->clear();
  m_problems->addItems(problems);
  // As tall as its lines, up to a few: more scroll.
  const int rows = std::min(int(problems.size()), maxProblemRows);
  // Measured after the lines are added, because the row height is taken from the first one. With
  // 25 problems, rows of 18 pixels and a frame of 1, the height is 10 * 18 + 2 + 4 = 186. With no
  // problems the row count is 0 and the list is hidden below.
  m_problems->setFixedHeight(rows * m_problems->sizeHintForRow(0) + 2 * m_problems->frameWidth() +
                             4);
  m_problems->setVisible(!problems.isEmpty());
  m_cancel->setText(tr("Close"));
  m_cancel->setAccessibleName(tr("Close"));
  m_cancel->setEnabled(true);
  relayout();
}

QCoro::Task<void> ArchiveCheckDialog::run() {
  QPointer<ArchiveCheckDialog> self(this);
  m_checking = true;
  m_poll->start();
  try {
#ifdef CORVANTA_MANIFESTS
    co_await checkAgainstManifests();
#else
    co_await checkAgainstHistory();
#endif
  } catch (const std::exception& error) {
    // The exception may arrive after the dialog was destroyed; then there is nobody to tell and it
    // is dropped.
    if (self) {
      showOutcome(tr("The check failed: %1").arg(QString::fromUtf8(error.what())), {});
    }
  }
}

QCoro::Task<void> ArchiveCheckDialog::checkAgainstManifests() {
#ifdef CORVANTA_MANIFESTS
  QPointer<ArchiveCheckDialog> self(this);
  using manifests::CheckedFile;
  using manifests::FolderCheck;
  // Captures copies of the folder and the shared pointer, never the dialog, because the work may
  // still be running in the pool when the dialog is destroyed.
  auto work = [folder = m_folder, shared = m_shared] {
    const auto progress = [shared](qint64 done, qint64 total) {
      shared->done = done;
      shared->total = total;
    };
    return manifests::checkFolder(folder, false, progress, &shared->stop);
  };
  const FolderCheck check = co_await onIoPool(work);
  if (!self) {
    co_return;
  }
  // The dialog still counts as checking here, so Cancel keeps working across the change. A stop
  // already asked for stays in the shared flag, which the history check reads too.
  if (check.against == FolderCheck::Against::nothing) {
    co_await checkAgainstHistory();
    co_return;
  }
  QStringList problems;
  // The order of this table is the order of the list: all changed files first, then missing, then
  // new. If the check returns a.mov as added, b.mov as changed and c.mov as missing, the lines are
  // b, c, a. Intact files get no line.
  const std::pair<CheckedFile::State, QString> states[] = {
      {CheckedFile::State::changed, tr("Changed: %1")},
      {CheckedFile::State::missing, tr("Missing: %1")},
      {CheckedFile::State::added, tr("New: %1")}};
  for (const auto& [state, text] : states) {
    for (const CheckedFile& file : check.files) {
      if (file.state == state) {
        problems.append(text.arg(file.path));
      }
    }
  }
  const QString against = check.against == FolderCheck::Against::hashLists
                              ? tr("its ASC MHL history")
                              : tr("its sha256sum lists");
  QString status;
  // Tested before allIntact(), so that a check that was cut short is not reported as a full
  // success. Problems found before the cancel are still listed.
  if (check.cancelled) {
    status = tr("Cancelled.");
  } else if (check.allIntact()) {
    status = tr("All %1 files are intact (checked against %2).")
                 .arg(check.count(CheckedFile::State::intact))
                 .arg(against);
  } else {
    status = tr("%1 intact, %2 changed, %3 missing, %4 new (checked against %5).")
                 .arg(check.count(CheckedFile::State::intact))
                 .arg(check.count(CheckedFile::State::changed))
                 .arg(check.count(CheckedFile::State::missing))
                 .arg(check.count(CheckedFile::State::added))
                 .arg(against);
  }
  showOutcome(status, problems);
#else
  // Keeps the function a coroutine in builds without manifests, where run() goes straight to the
  // history check.
  co_return;
#endif
}

QCoro::Task<void> ArchiveCheckDialog::checkAgainstHistory() {
  QPointer<ArchiveCheckDialog> self(this);
  if (!m_history) {
    showOutcome(tr("This folder has no hash lists, and no import history is kept."), {});
    co_return;
  }
  // Calls the dialog directly instead of going through the shared block, so it has to run on the
  // dialog's thread. The QPointer covers a report that comes after the dialog is gone.
  const auto progress = [self](const CopyCheckProgress& done) {
    if (self) {
      self->showProgress(done.bytesDone, done.bytes);
    }
  };
  const auto stop = [shared = m_shared] { return shared->stop.load(); };
  // A copy kept by the coroutine, so the check does not depend on m_history, which goes away with
  // the dialog.
  const ImportHistory history = *m_history;
  // Made absolute and cleaned, so that "/media/card/../archive/" becomes "/media/archive" and the
  // relative paths below come out short.
  const QString folder = QDir::cleanPath(QDir(m_folder).absolutePath());
  m_poll->stop();  // the history's check tells its progress itself
  const CopiesChecked checked = co_await checkVerifiedCopies(history, folder, progress, stop);
  if (!self) {
    co_return;
  }
  if (!checked.historyFailure.isEmpty()) {
    showOutcome(tr("The import history cannot be read: %1").arg(checked.historyFailure), {});
    co_return;
  }
  QStringList problems;
  for (const CheckedCopy& copy : checked.problems) {
    const QString path = QDir(folder).relativeFilePath(copy.copy.copyPath);
    // Only missing and changed are tested by name; any other state in the problem list is shown as
    // unreadable.
    problems.append(copy.state == CopyState::missing   ? tr("Missing: %1").arg(path)
                    : copy.state == CopyState::changed ? tr("Changed: %1").arg(path)
                                                       : tr("Unreadable: %1").arg(path));
  }
  QString status;
  if (checked.stopped) {
    // As with the manifests, a stop is reported before the counts are looked at, because they
    // cover only part of the folder.
    status = tr("Cancelled.");
  } else if (checked.files == 0) {
    // Has its own text because "0 of 0 verified copies are intact" would read like a passed check.
    status =
        tr("This folder has no hash lists, and the import history holds no verified copies "
           "in it.");
  } else {
    status = tr("%1 of %2 verified copies are intact (checked against the import history).")
                 .arg(checked.intact)
                 .arg(checked.files);
  }
  showOutcome(status, problems);
}

}  // namespace corvanta
