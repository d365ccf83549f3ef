/*
 * Keeps the finished jobs and command-line imports as rows of a list, and makes the texts that a
 * tile shows and a screen reader reads. Row::of builds a row from either origin, and setRows takes
 * the whole new list and works out whether to signal an insertion, a reset or single changed rows.
 * Which tiles are open is remembered by id apart from the rows, so it survives their replacement.
 * The static text functions need only a row; data() and the delegate share them, which keeps the
 * spoken and the drawn text alike.
 */
#include "ui/queue/history_model.h"

#include "ui/queue/queue_parts.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace corvanta {

HistoryModel::Row HistoryModel::Row::of(const TransferJob& job) {
  // The values fill Row's fields by position, so their order here has to follow the order of the
  // fields.
  Row row{job.id,
          job.request.source,
          job.status,
          job.copiedFiles,
          job.totalFiles,
          job.errorMessage,
          job.request.destination,
          job.lastRun,
          job.request.backupDestination};
  row.copiedBytes = job.copiedBytes;
  row.totalBytes = job.totalBytes;
  // Without a run the time is 0, which whenAndHowMuch takes as no date to show.
  row.endedAtMs = job.lastRun ? job.lastRun->endedAtMs : 0;
  return row;
}

// Gives an import the shape of a completed job, so the same functions can describe it. Copied and
// total are set equal: an import of 12 files has 12 of each, and its size shows as one amount.
HistoryModel::Row HistoryModel::Row::of(const ImportSummary& import) {
  Row row;
  row.id = import.job.jobId;
  row.source = import.job.source;
  row.status = TransferStatus::completed;  // what it recorded was imported
  row.copiedFiles = import.files;
  row.totalFiles = import.files;
  row.destination = import.job.destination;
  row.copiedBytes = import.bytes;
  row.totalBytes = import.bytes;
  row.endedAtMs = import.lastAtMs;
  row.fromCommandLine = true;
  // Only these two counts are filled in; runSummary has a branch of its own for imports and reads
  // nothing else from the report.
  TransferRunReport recorded;
  recorded.copiedFiles = import.files;
  recorded.verifiedFiles = import.verifiedFiles;
  row.lastRun = recorded;
  return row;
}

// Tells whether the row still matches what Row::of would take from the job. The end time needs no
// test of its own as it comes from lastRun, and whether the tile is open does not come from the
// job. A field newly copied in Row::of belongs here too.
bool HistoryModel::Row::shows(const TransferJob& job) const {
  return id == job.id && status == job.status && copiedFiles == job.copiedFiles &&
         totalFiles == job.totalFiles && source == job.request.source &&
         errorMessage == job.errorMessage && destination == job.request.destination &&
         lastRun == job.lastRun && backupDestination == job.request.backupDestination &&
         copiedBytes == job.copiedBytes && totalBytes == job.totalBytes;
}

HistoryModel::HistoryModel(QObject* parent) : QAbstractListModel(parent) {}

void HistoryModel::setRows(QList<Row> rows) {
  for (Row& row : rows) {
    // Rows made from jobs arrive closed. This has to come before the comparisons and the
    // replacement, or an update would close the tiles the user had opened.
    row.expanded = m_expanded.contains(row.id);
  }
  const qsizetype added = rows.size() - m_rows.size();
  // Compares the old rows with the tail of the new list. With 3 old and 5 new rows, the old ones
  // must equal positions 2 to 4, and rows 0 and 1 are inserted. An empty model passes too. If an
  // old row changed at the same time, the test fails and the model is reset.
  if (added > 0 && std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin() + added)) {
    // New finished jobs at the top, the common case: a job just ended.
    beginInsertRows(QModelIndex(), 0, static_cast<int>(added - 1));
    m_rows = std::move(rows);
    endInsertRows();
    return;
  }
  const bool sameIds =
      added == 0 && std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin(),
                               [](const Row& a, const Row& b) { return a.id == b.id; });
  if (!sameIds) {
    // For rows removed, reordered or added elsewhere. A reset makes the view drop its selection
    // and current row, so it is kept for what the other two paths cannot express.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    return;
  }
  // Same ids in the same order: only rows that differ are signalled, and an identical list signals
  // nothing.
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (!(m_rows[i] == rows[i])) {
      m_rows[i] = rows[i];
      const QModelIndex changed = index(static_cast<int>(i));
      Q_EMIT dataChanged(changed, changed);
    }
  }
}

// The row's flag and m_expanded must change together: the tile is drawn from the first, and
// setRows restores it from the second. An unknown id changes nothing.
void HistoryModel::toggleExpanded(const QString& id) {
  for (qsizetype i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].id == id) {
      m_rows[i].expanded = !m_rows[i].expanded;
      if (m_rows[i].expanded) {
        m_expanded.insert(id);
      } else {
        m_expanded.remove(id);
      }
      const QModelIndex changed = index(static_cast<int>(i));
      Q_EMIT dataChanged(changed, changed);
    }
  }
}

QString HistoryModel::sourceLabel(const Row& row) {
  return row.fromCommandLine ? tr("Command line") : statusLabel(row.status);
}

// Joins the parts that are known. The date is left out at 0 and the size when both byte counts are
// 0, but the file count is always added, so the line is not empty.
QString HistoryModel::whenAndHowMuch(const Row& row) {
  QStringList parts;
  if (row.endedAtMs > 0) {
    parts << QLocale().toString(QDateTime::fromMSecsSinceEpoch(row.endedAtMs),
                                QStringLiteral("d MMM yyyy, HH:mm"));
  }
  if (row.totalBytes > 0 || row.copiedBytes > 0) {
    // A job that stopped early shows both amounts; one that reached its total, or went past it,
    // shows only what was copied.
    parts << (row.copiedBytes >= row.totalBytes
                  ? queue::sizeText(row.copiedBytes)
                  : tr("%1 of %2")
                        .arg(queue::sizeText(row.copiedBytes), queue::sizeText(row.totalBytes)));
  }
  parts << (row.fromCommandLine
                ? tr("%n files", nullptr, int(row.copiedFiles))
                : queue::filesText(row.copiedFiles, row.totalFiles) + QStringLiteral(" processed"));
  return parts.join(QStringLiteral(" \u00B7 "));
}

QString HistoryModel::statusLabel(TransferStatus status) {
  switch (status) {
    case TransferStatus::completed:
      return tr("Completed");
    case TransferStatus::failed:
      return tr("Failed");
    case TransferStatus::cancelled:
      return tr("Cancelled");
    default:
      return tr("Unknown");
  }
}

// A message on a job that did not fail is not shown. The delegate measures and draws through this
// function, so both follow the same rule.
QString HistoryModel::shownError(const Row& row) {
  if (row.status != TransferStatus::failed || !row.errorMessage) {
    return QString();
  }
  return *row.errorMessage;
}

QString HistoryModel::runSummary(const Row& row) {
  if (!row.lastRun) {
    return QString();
  }
  const TransferRunReport& run = *row.lastRun;
  QStringList parts;
  if (row.fromCommandLine) {
    // The import history keeps the files an import recorded, not why others were left.
    parts << tr("Imported %1").arg(run.copiedFiles);
    if (run.verifiedFiles > 0) {
      parts << tr("Verified %1").arg(run.verifiedFiles);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
  }
  // A failed job stopped at a file it could not import; the rest it never reached.
  const qint64 failed = row.status == TransferStatus::failed
                            ? std::max<qint64>(row.totalFiles - row.copiedFiles, 0)
                            : 0;
  parts << tr("Copied %1").arg(run.copiedFiles) << tr("Skipped %1").arg(run.skippedFiles)
        << tr("Renamed %1").arg(run.renamedFiles)
        << tr("Already imported %1").arg(run.alreadyImportedFiles) << tr("Failed %1").arg(failed);
  // These are named only when above zero, while the five counts above appear even as 0.
  const std::pair<QString, qint64> others[] = {
      {tr("Continued %1"), run.continuedFiles},
      {tr("Verified %1"), run.verifiedFiles},
      {tr("Already verified %1"), run.alreadyVerifiedFiles},
      // Chosen files the source no longer held.
      {tr("Source file not found %1"), qint64(run.missingFiles.size())},
  };
  for (const auto& [text, count] : others) {
    if (count > 0) {
      parts.append(text.arg(count));
    }
  }
  for (const QString& written : run.manifests) {
    // Other files among the manifests are not mentioned.
    if (written.endsWith(QStringLiteral(".pdf"))) {
      parts.append(tr("Report %1").arg(queue::shortName(written)));
    }
  }
  return parts.join(QStringLiteral(" \u00B7 "));
}

// One line for each file up to maxPartialLines, then one line for the rest: were the limit 3, 7
// files would give three lines and "and 4 more". detailLineCount repeats these conditions and must
// change with them.
QStringList HistoryModel::partialLines(const Row& row) {
  if (!row.lastRun ||
      (row.status != TransferStatus::cancelled && row.status != TransferStatus::failed)) {
    return {};
  }
  const QList<TransferRunReport::PartialFile>& files = row.lastRun->partialFiles;
  QStringList lines;
  for (qsizetype i = 0; i < files.size() && i < maxPartialLines; ++i) {
    lines.append(tr("%1: %2 of %3")
                     .arg(queue::shortName(files[i].target), queue::sizeText(files[i].writtenBytes),
                          queue::sizeText(files[i].sourceLength)));
  }
  if (files.size() > maxPartialLines) {
    lines.append(tr("and %1 more").arg(files.size() - maxPartialLines));
  }
  return lines;
}

QString HistoryModel::historyWarning(const Row& row) {
  if (!row.lastRun || row.lastRun->historyFailure.isEmpty()) {
    return QString();
  }
  return tr("Not recorded in the import history: %1").arg(row.lastRun->historyFailure);
}

QString HistoryModel::verdictLine(const Row& row) {
  return row.verdict ? card_release::verdictText(*row.verdict) : QString();
}

// Counts the lines without building their texts, as it is asked for at each layout of a tile. An
// open failed row with a warning and more partial files than the limit has 1 + 1 + maxPartialLines
// + 1. Without a last run there are none, even while open.
int HistoryModel::detailLineCount(const Row& row) {
  if (!row.lastRun) {
    return 0;
  }
  // The run's counts while open, the warning.
  int lines = (row.expanded ? 1 : 0) + (row.lastRun->historyFailure.isEmpty() ? 0 : 1);
  if (row.status == TransferStatus::cancelled || row.status == TransferStatus::failed) {
    const auto partial = int(row.lastRun->partialFiles.size());
    lines += std::min(partial, maxPartialLines) + (partial > maxPartialLines ? 1 : 0);
  }
  return lines;
}

// The order here is the order of the buttons from left to right. Eject needs a card root, and a
// command-line import is not offered a retry.
QList<HistoryModel::Action> HistoryModel::actions(const Row& row) {
  QList<Action> actions;
  if (!row.fromCommandLine &&
      (row.status == TransferStatus::cancelled || row.status == TransferStatus::failed)) {
    actions.append(Action::retry);
  }
  if (!row.cardRoot.isEmpty()) {
    actions.append(Action::eject);
  }
  actions.append(Action::openDestination);
  return actions;
}

// A closed completed row without a card ends up with no action, and layout then leaves out the
// whole button line.
QList<HistoryModel::Action> HistoryModel::shownActions(const Row& row) {
  QList<Action> shown = actions(row);
  if (!row.expanded) {
    shown.removeAll(Action::openDestination);
  }
  return shown;
}

QString HistoryModel::actionLabel(Action action) {
  switch (action) {
    case Action::retry:
      return tr("Retry");
    case Action::eject:
      return tr("Eject");
    case Action::openDestination:
      return tr("Open destination");
  }
  return QString();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a row must report no children of its own.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  // Covers an index that is no longer within the list after it got shorter.
  if (!index.isValid() || index.row() >= m_rows.size()) {
    return {};
  }
  const Row& row = m_rows[index.row()];
  const QString files =
      queue::filesText(row.copiedFiles, row.totalFiles) + QStringLiteral(" processed");
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      // What a screen reader reads for the tile, its detail line included.
      QString text = row.source + QStringLiteral(", ") + sourceLabel(row) + QStringLiteral(", ") +
                     whenAndHowMuch(row);
      const QString error = shownError(row);
      if (!error.isEmpty()) {
        text += QStringLiteral(", ") + error;
      }
      text += QStringLiteral(", ") + tr("to %1").arg(row.destination);
      if (!row.backupDestination.isEmpty()) {
        text += QStringLiteral(", ") + tr("backup to %1").arg(row.backupDestination);
      }
      // Read out for a closed tile as well, although paint draws the summary only when the tile is
      // open.
      const QString summary = runSummary(row);
      if (!summary.isEmpty()) {
        text += QStringLiteral(", ") + summary;
      }
      if (const QString warning = historyWarning(row); !warning.isEmpty()) {
        text += QStringLiteral(", ") + warning;
      }
      if (const QString verdict = verdictLine(row); !verdict.isEmpty()) {
        text += QStringLiteral(", ") + verdict;
      }
      if (!row.ejectFailure.isEmpty()) {
        text += QStringLiteral(", ") + row.ejectFailure;
      }
      for (const QString& line : partialLines(row)) {
        text += QStringLiteral(", ") + line;
      }
      return text;
    }
    // The remaining roles give single fields, so a caller need not take the joined text apart.
    case sourceRole:
      return row.source;
    case statusRole:
      return static_cast<int>(row.status);
    case statusLabelRole:
      return sourceLabel(row);
    case filesRole:
      return files;
    case errorRole:
      return shownError(row);
    default:
      return {};
  }
}

}  // namespace corvanta
