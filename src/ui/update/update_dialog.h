#pragma once

#include "services/update/update_info.h"
#include "ui/dialogs/modal_dialog.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvanta {

class UpdateService;

// "Update available": names the newer version and what is new in it, and downloads, verifies and
// starts its installer on "Update now", showing the download's progress. While downloading both
// buttons are disabled; a click outside never closes it. A failed attempt shows its error in red
// and the buttons come back; a successful one hands over to `onInstallerStarted`, which ends the
// process.
class UpdateDialog final : public ModalDialog {
  Q_OBJECT

public:
  static constexpr int contentWidth = 520;
  static constexpr int progressBarHeight = 10;
  static constexpr QRgb errorRed = 0xFFEF4444;

  UpdateDialog(const UpdateInfo& info, std::shared_ptr<UpdateService> service,
               std::function<void()> onInstallerStarted, QWidget* page);

  bool isDownloading() const { return m_downloading; }
  double progress() const { return m_progress; }
  const std::optional<QString>& errorText() const { return m_error; }

  QLabel* headline() const { return m_headline; }
  QLabel* notesHeading() const { return m_notesHeading; }
  QLabel* notes() const { return m_notes; }
  QProgressBar* progressBar() const { return m_bar; }
  QLabel* statusLine() const { return m_status; }
  QLabel* errorLine() const { return m_errorLine; }
  QPushButton* laterButton() const { return m_later; }
  QPushButton* updateButton() const { return m_update; }

  // "Downloading…", or "Downloading… {percent}%" once some of the installer has come.
  static QString statusText(double progress);

private:
  QCoro::Task<void> attempt();
  void refresh();

  UpdateInfo m_info;
  std::shared_ptr<UpdateService> m_service;
  std::function<void()> m_onInstallerStarted;
  bool m_downloading = false;
  double m_progress = 0;
  std::optional<QString> m_error;

  QLabel* m_headline;
  QLabel* m_notesHeading;
  QLabel* m_notes;
  QProgressBar* m_bar;
  QLabel* m_status;
  QLabel* m_errorLine;
  QPushButton* m_later;
  QPushButton* m_update;
};

}  // namespace corvanta
