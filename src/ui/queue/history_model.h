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

  // What a row offers beyond its text.
  enum class Action { retry, openDestination };
  static constexpr int maxPartialLines = 3;

  struct Row {
    QString id;
    QString source;
    TransferStatus status = TransferStatus::completed;
    qint64 copiedFiles = 0;
    qint64 totalFiles = 0;
    std::optional<QString> errorMessage;
    QString destination;
    std::optional<TransferRunReport> lastRun;  // none in older state files
    QString backupDestination{};               // empty: none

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
  // "Copied 12 · Skipped 408 · Renamed 3": the latest run's counts that are not zero; empty
  // without a report.
  static QString runSummary(const Row& row);
  // For a cancelled or failed job, the files it left partly written ("MVI_0001.MP4: 945 MB of
  // 1.5 GB"), at most three, then "and {n} more".
  static QStringList partialLines(const Row& row);
  // "Not recorded in the import history: the disk is full" when the latest run's files are not
  // all in the import history; empty otherwise.
  static QString historyWarning(const Row& row);
  // How many lines those three take, without making their texts (heights of thousands of rows).
  static int detailLineCount(const Row& row);
  // The row's actions, in the order they are shown: Retry for a cancelled or failed job, then
  // Open destination.
  static QList<Action> actions(const Row& row);
  static QString actionLabel(Action action);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
  QList<Row> m_rows;
};

}  // namespace corvanta
