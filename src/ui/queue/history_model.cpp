#include "ui/queue/history_model.h"

#include "ui/queue/queue_parts.h"

namespace corvanta {

HistoryModel::Row HistoryModel::Row::of(const TransferJob& job) {
  return {job.id, job.source, job.status, job.copiedFiles, job.totalFiles, job.errorMessage};
}

bool HistoryModel::Row::shows(const TransferJob& job) const {
  return id == job.id && status == job.status && copiedFiles == job.copiedFiles &&
         totalFiles == job.totalFiles && source == job.source && errorMessage == job.errorMessage;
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
