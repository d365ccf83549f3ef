#pragma once

#include "services/preview/card_listing.h"
#include "ui/dialogs/modal_dialog.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvanta::card_preview {

class ThumbnailGrid;
class ThumbnailLoader;

// "Choose files to import": the files an import of a folder would take, as a grid of thumbnails
// under one heading per day, each shot with a check box. Files the import history holds for the
// card start unchecked (and dimmed); the rest checked. "All", "None" and "New only" set the checks;
// the bottom line counts what is checked. The listing shows first, in the order of the files'
// times under their days; each tile's capture time comes with its thumbnail; once every one has
// come, the shots take their capture-time order and days in one step (card_listing.h). "Import
// selected" hands up the checked files (every file of each checked shot) once and closes; "Cancel",
// Escape or a click outside close it and change nothing.
class CardPreviewDialog final : public ModalDialog {
  Q_OBJECT

public:
  // As wide and as tall as the window lets it be.
  static constexpr int contentWidth = 2400;

  struct Inputs {
    // The folder and the filters of the import (its preset's, or none).
    JobRequest request;
    // Lists what the import would take (card_listing.h); a test may give its own.
    std::function<QCoro::Task<CardListing>(const JobRequest&)> list;
  };

  CardPreviewDialog(Inputs inputs, QWidget* page);

  // Opens the dialog and starts listing the folder.
  void start();

  ThumbnailGrid* grid() const { return m_grid; }
  ThumbnailLoader* loader() const { return m_loader; }
  QLabel* statusLine() const { return m_status; }
  QLabel* selectionLine() const { return m_selection; }
  QPushButton* allButton() const { return m_all; }
  QPushButton* noneButton() const { return m_none; }
  QPushButton* newOnlyButton() const { return m_newOnly; }
  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* importButton() const { return m_import; }
  bool isListed() const { return m_listed; }
  // Every shot's headers have been read, and the shots put in capture-time order.
  bool isArranged() const { return m_arranged; }

  // The files of the checked shots, relative to the folder, in the grid's order.
  QStringList checkedFiles() const;
  // "{n} of {m} files selected · {size}".
  QString selectionText() const;

Q_SIGNALS:
  // "Import selected" (or Enter) with at least one file checked; at most once per dialog.
  void importRequested(const QStringList& files);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The grid takes the height the window leaves the box.
  void fitToPage();
  QCoro::Task<void> listFolder();
  void showListing(const CardListing& listing);
  void arrangeByCaptureTime();
  void refresh();
  void importSelected();
  QList<bool> newOnlyChecks() const;

  Inputs m_inputs;
  QLabel* m_source;
  QStackedWidget* m_stack;
  QLabel* m_status;
  ThumbnailGrid* m_grid;
  ThumbnailLoader* m_loader = nullptr;
  QLabel* m_selection;
  QPushButton* m_all;
  QPushButton* m_none;
  QPushButton* m_newOnly;
  QPushButton* m_cancel;
  QPushButton* m_import;
  qint64 m_totalFiles = 0;
  bool m_listed = false;
  bool m_arranged = false;
  bool m_requested = false;
};

}  // namespace corvanta::card_preview
