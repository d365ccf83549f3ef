#pragma once

#include "models/transfer_job.h"
#include "services/card_release/card_verdict.h"
#include "services/history/import_history.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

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
  enum class Action { retry, eject, openDestination };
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
    qint64 copiedBytes = 0;
    qint64 totalBytes = 0;
    qint64 endedAtMs = 0;  // 0: not known
    // An import the command line recorded in the import history: shown, never acted on but to
    // open its destination.
    bool fromCommandLine = false;
    // Its detail line (the counts and "Open destination") is open.
    bool expanded = false;
    // The newest finished import of a removable volume that is still mounted tells whether the
    // volume may be formatted, and offers to eject it: its root ("" for every other row), its
    // name in the messages, and the verdict (none while it is taken, or when it cannot be).
    QString cardRoot{};
    QString cardName{};
    std::optional<card_release::CardVerdict> verdict{};
    // Why the latest eject from this row failed; empty when none did.
    QString ejectFailure{};

    static Row of(const TransferJob& job);
    static Row of(const ImportSummary& import);
    bool shows(const TransferJob& job) const;
    bool operator==(const Row&) const = default;
  };

  explicit HistoryModel(QObject* parent = nullptr);

  // The rows, each open where a row of its id was opened before.
  void setRows(QList<Row> rows);
  const QList<Row>& rows() const { return m_rows; }
  // Opens or closes the row's detail line.
  void toggleExpanded(const QString& id);

  static QString statusLabel(TransferStatus status);
  // The message a tile shows in red: a failed job's message; nothing for any other job.
  static QString shownError(const Row& row);
  // The dimmed label beside the source: the status, or "Command line".
  static QString sourceLabel(const Row& row);
  // "4 Jan 2027, 14:32 · 3.9 GB · 120/120 files": when the job ended, how much it did (of how
  // much, when it stopped short) and its files.
  static QString whenAndHowMuch(const Row& row);
  // The detail line: "Copied 300 · Skipped 20 · Renamed 11 · Already imported 0 · Failed 0", then
  // the latest run's other counts that are not zero; for an import of the command line, what the
  // import history holds of it. Empty without a report.
  static QString runSummary(const Row& row);
  // For a cancelled or failed job, the files it left partly written ("MVI_0001.MP4: 945 MB of
  // 1.5 GB"), at most three, then "and {n} more".
  static QStringList partialLines(const Row& row);
  // "Not recorded in the import history: the disk is full" when the latest run's files are not
  // all in the import history; empty otherwise.
  static QString historyWarning(const Row& row);
  // The verdict on the row's card ("Safe to format: all 412 files are verified on 2 drives");
  // empty without one.
  static QString verdictLine(const Row& row);
  // How many lines those three take, without making their texts (heights of thousands of rows):
  // the warning and the partial files always, the counts while the row is open. The verdict and an
  // eject's failure are not among them.
  static int detailLineCount(const Row& row);
  // The row's actions, in the order its menu offers them: Retry for a cancelled or failed job of
  // the app, Eject for a row with a card, then Open destination.
  static QList<Action> actions(const Row& row);
  // Those its tile shows as buttons: Open destination only while the row is open.
  static QList<Action> shownActions(const Row& row);
  static QString actionLabel(Action action);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
  QList<Row> m_rows;
  QSet<QString> m_expanded;
};

}  // namespace corvanta
