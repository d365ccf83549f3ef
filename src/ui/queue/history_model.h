#pragma once

#include "models/transfer_job.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace corvanta {

// The finished jobs the history shows, newest first: what each tile shows of its job, copied out
// of the engine's records. Replacing the rows announces only what changed (rows added at the top,
// rows changed in place), so a view over thousands of rows redraws and lays out only when the
// history itself changed.
class HistoryModel final : public QAbstractListModel {
  Q_OBJECT

public:
  enum Role {
    sourceRole = Qt::UserRole + 1,
    statusRole,       // TransferStatus as int
    statusLabelRole,  // "Completed", "Failed", "Cancelled", "Unknown"
    filesRole,        // "3/120 files processed"
    errorRole,        // the red message, only for a failed job with one; else empty
  };

  struct Row {
    QString id;
    QString source;
    TransferStatus status = TransferStatus::completed;
    qint64 copiedFiles = 0;
    qint64 totalFiles = 0;
    std::optional<QString> errorMessage;

    static Row of(const TransferJob& job);
    bool shows(const TransferJob& job) const;
    bool operator==(const Row&) const = default;
  };

  explicit HistoryModel(QObject* parent = nullptr);

  void setRows(QList<Row> rows);
  const QList<Row>& rows() const { return m_rows; }

  static QString statusLabel(TransferStatus status);
  // The message a tile shows in red: a failed job's message; nothing for any other job.
  static QString shownError(const Row& row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
  QList<Row> m_rows;
};

}  // namespace corvanta
