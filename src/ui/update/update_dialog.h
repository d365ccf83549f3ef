#pragma once

#include "services/update/update_info.h"
#include "ui/dialogs/modal_dialog.h"

#include <QString>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace corvanta {

// "Update available": names the newer version and what is new in it; "Update now" asks for the
// download (`updateRequested`), whose progress, failure or end its owner shows in it. While
// downloading both buttons are disabled; a click outside never closes it. A failed attempt shows
// its error in red and the buttons come back.
class UpdateDialog final : public ModalDialog {
  Q_OBJECT

public:
  static constexpr int contentWidth = 520;
  static constexpr int progressBarHeight = 10;
  static constexpr QRgb errorRed = 0xFFEF4444;

  UpdateDialog(const UpdateInfo& info, QWidget* page);

  const UpdateInfo& info() const { return m_info; }
  bool isDownloading() const { return m_downloading; }
  double progress() const { return m_progress; }
  const std::optional<QString>& errorText() const { return m_error; }

  // What the owner shows of the download: its start, each share of the whole, and a failure.
  void showDownloadStarted();
  void showProgress(double fraction);
  void showFailure(const QString& error);

  QLabel* headline() const { return m_headline; }
  QLabel* notesHeading() const { return m_notesHeading; }
  QLabel* notes() const { return m_notes; }
  QScrollArea* notesScroll() const { return m_notesScroll; }
  // The most the notes take before they scroll.
  static constexpr int notesMaxHeight = 200;
  QProgressBar* progressBar() const { return m_bar; }
  QLabel* statusLine() const { return m_status; }
  QLabel* errorLine() const { return m_errorLine; }
  QPushButton* laterButton() const { return m_later; }
  QPushButton* updateButton() const { return m_update; }

  // "Downloading…", or "Downloading… {percent}%" once some of the installer has come.
  static QString statusText(double progress);

Q_SIGNALS:
  // "Update now" while no download runs.
  void updateRequested();

private:
  void refresh();

  UpdateInfo m_info;
  bool m_downloading = false;
  double m_progress = 0;
  std::optional<QString> m_error;

  QLabel* m_headline;
  QLabel* m_notesHeading;
  QLabel* m_notes;
  QScrollArea* m_notesScroll;
  QProgressBar* m_bar;
  QLabel* m_status;
  QLabel* m_errorLine;
  QPushButton* m_later;
  QPushButton* m_update;
};

}  // namespace corvanta
