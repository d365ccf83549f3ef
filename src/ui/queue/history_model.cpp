#include "ui/queue/history_model.h"

#include "ui/queue/queue_parts.h"

#include <algorithm>

namespace corvanta {

HistoryModel::Row HistoryModel::Row::of(const TransferJob& job) {
  return {job.id,
          job.request.source,
          job.status,
          job.copiedFiles,
          job.totalFiles,
          job.errorMessage,
          job.request.destination,
          job.lastRun,
          job.request.backupDestination};
}

bool HistoryModel::Row::shows(const TransferJob& job) const {
  return id == job.id && status == job.status && copiedFiles == job.copiedFiles &&
         totalFiles == job.totalFiles && source == job.request.source &&
         errorMessage == job.errorMessage && destination == job.request.destination &&
         lastRun == job.lastRun && backupDestination == job.request.backupDestination;
}

HistoryModel::HistoryModel(QObject* parent) : QAbstractListModel(parent) {}

void HistoryModel::setRows(QList<Row> rows) {
  const qsizetype added = rows.size() - m_rows.size();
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
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    return;
  }
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (!(m_rows[i] == rows[i])) {
      m_rows[i] = rows[i];
      const QModelIndex changed = index(static_cast<int>(i));
      Q_EMIT dataChanged(changed, changed);
    }
  }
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
  const std::pair<QString, qint64> counts[] = {
      {tr("Copied %1"), run.copiedFiles},
      {tr("Continued %1"), run.continuedFiles},
      {tr("Renamed %1"), run.renamedFiles},
      {tr("Skipped %1"), run.skippedFiles},
      {tr("Verified %1"), run.verifiedFiles},
      {tr("Already verified %1"), run.alreadyVerifiedFiles},
      {tr("Already imported %1"), run.alreadyImportedFiles},
      // Chosen files the source no longer held.
      {tr("Source file not found %1"), qint64(run.missingFiles.size())},
  };
  QStringList parts;
  for (const auto& [text, count] : counts) {
    if (count > 0) {
      parts.append(text.arg(count));
    }
  }
  if (parts.isEmpty()) {
    parts.append(tr("Copied %1").arg(0));
  }
  return parts.join(QStringLiteral(" \u00B7 "));
}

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

int HistoryModel::detailLineCount(const Row& row) {
  if (!row.lastRun) {
    return 0;
  }
  int lines = row.lastRun->historyFailure.isEmpty() ? 1 : 2;  // the run's counts, the warning
  if (row.status == TransferStatus::cancelled || row.status == TransferStatus::failed) {
    const auto partial = int(row.lastRun->partialFiles.size());
    lines += std::min(partial, maxPartialLines) + (partial > maxPartialLines ? 1 : 0);
  }
  return lines;
}

QList<HistoryModel::Action> HistoryModel::actions(const Row& row) {
  if (row.status == TransferStatus::cancelled || row.status == TransferStatus::failed) {
    return {Action::retry, Action::openDestination};
  }
  return {Action::openDestination};
}

QString HistoryModel::actionLabel(Action action) {
  switch (action) {
    case Action::retry:
      return tr("Retry");
    case Action::openDestination:
      return tr("Open destination");
  }
  return QString();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) {
    return {};
  }
  const Row& row = m_rows[index.row()];
  const QString files =
      queue::filesText(row.copiedFiles, row.totalFiles) + QStringLiteral(" processed");
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      // What a screen reader reads for the tile.
      QString text = row.source + QStringLiteral(", ") + statusLabel(row.status) +
                     QStringLiteral(", ") + files;
      const QString error = shownError(row);
      if (!error.isEmpty()) {
        text += QStringLiteral(", ") + error;
      }
      text += QStringLiteral(", ") + tr("to %1").arg(row.destination);
      if (!row.backupDestination.isEmpty()) {
        text += QStringLiteral(", ") + tr("backup to %1").arg(row.backupDestination);
      }
      const QString summary = runSummary(row);
      if (!summary.isEmpty()) {
        text += QStringLiteral(", ") + summary;
      }
      if (const QString warning = historyWarning(row); !warning.isEmpty()) {
        text += QStringLiteral(", ") + warning;
      }
      for (const QString& line : partialLines(row)) {
        text += QStringLiteral(", ") + line;
      }
      return text;
    }
    case sourceRole:
      return row.source;
    case statusRole:
      return static_cast<int>(row.status);
    case statusLabelRole:
      return statusLabel(row.status);
    case filesRole:
      return files;
    case errorRole:
      return shownError(row);
    default:
      return {};
  }
}

}  // namespace corvanta
