#pragma once

#include "ui/dialogs/modal_dialog.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace corvanta {

class ImportHistory;

// "Check archive": reads a folder's files again on the I/O pool and compares them with its hash
// lists (an ASC MHL history, or else the sha256sum lists an import left there), or, where it has
// none, with the verified copies the import history records under it. A progress bar and Cancel
// while it reads (Escape and a click beside it cancel too); then the outcome and a list of the
// changed, missing and new files, and Close.
// The check never writes to the folder.
class ArchiveCheckDialog final : public ModalDialog {
  Q_OBJECT

public:
  static constexpr int contentWidth = 520;

  ArchiveCheckDialog(QString folder, std::shared_ptr<const ImportHistory> history, QWidget* page);
  // A check still reading (the window closed meanwhile) stops at its next file.
  ~ArchiveCheckDialog() override;

  // Runs the check and shows its outcome; completes when it has ended (or was cancelled), the
  // dialog still open for the user to read it. Never throws.
  QCoro::Task<void> run();

  bool isChecking() const { return m_checking; }
  QLabel* statusLine() const { return m_status; }
  QProgressBar* progressBar() const { return m_bar; }
  QListWidget* problemList() const { return m_problems; }
  QPushButton* cancelButton() const { return m_cancel; }
  // The problem list's lines: "Changed: Clips/A001.mov".
  QStringList problemLines() const;

protected:
  void dismiss() override;

private:
  struct Shared;
  void showProgress(qint64 done, qint64 total);
  void showOutcome(const QString& status, const QStringList& problems);
  QCoro::Task<void> checkAgainstManifests();
  QCoro::Task<void> checkAgainstHistory();

  QString m_folder;
  std::shared_ptr<const ImportHistory> m_history;
  std::shared_ptr<Shared> m_shared;  // with the pool: the progress, and the stop
  bool m_checking = false;
  QLabel* m_status;
  QProgressBar* m_bar;
  QListWidget* m_problems;
  QPushButton* m_cancel;
  QTimer* m_poll;
};

}  // namespace corvanta
