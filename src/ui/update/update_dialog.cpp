/*
 * Shows an available update with its notes, and then the progress or failure of its download. The
 * dialog downloads nothing itself: "Update now" only emits a signal, and the owner reports back
 * through showDownloadStarted, showProgress and showFailure. Those three change the shared state
 * (downloading flag, progress, error) and call refresh, which derives the bar, the texts and the
 * buttons from it.
 */
#include "ui/update/update_dialog.h"

#include "ui/dialogs/dialog_scroll.h"
#include "ui/theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// The bar's steps: fine enough that every whole percent shows.
constexpr int barSteps = 1000;

// Makes a wrapping label that shows its text literally, so that markup in notes or error messages
// is not interpreted.
QLabel* textLine(QWidget* parent, const QString& objectName) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

UpdateDialog::UpdateDialog(const UpdateInfo& info, QWidget* page)
    : ModalDialog(tr("Update available"), contentWidth, false, page),
      m_info(info),
      m_headline(textLine(this, QStringLiteral("updateHeadline"))),
      m_notesHeading(textLine(this, QStringLiteral("updateNotesHeading"))),
      m_notes(textLine(this, QStringLiteral("updateNotes"))),
      m_bar(new QProgressBar(this)),
      m_status(textLine(this, QStringLiteral("updateStatus"))),
      m_errorLine(textLine(this, QStringLiteral("updateError"))),
      m_later(new QPushButton(tr("Later"), this)),
      m_update(new QPushButton(tr("Update now"), this)) {
  setObjectName(QStringLiteral("updateDialog"));
  m_headline->setText(tr("Corvanta %1 is available (you’re on %2).")
                          .arg(m_info.latestVersion(), m_info.currentVersion()));

  // Notes that are missing or only white space hide both the heading and the scrolling area.
  const bool hasNotes = m_info.notes() && !m_info.notes()->trimmed().isEmpty();
  m_notesHeading->setText(tr("What’s new:"));
  QFont bold = m_notesHeading->font();
  bold.setWeight(QFont::Bold);
  m_notesHeading->setFont(bold);
  m_notes->setText(m_info.notes().value_or(QString()));
  m_notesHeading->setVisible(hasNotes);

  m_bar->setObjectName(QStringLiteral("updateProgress"));
  m_bar->setAccessibleName(tr("Download progress"));
  m_bar->setTextVisible(false);
  m_bar->setFixedHeight(progressBarHeight);
  const int radius = progressBarHeight / 2;
  m_bar->setStyleSheet(
      QStringLiteral("QProgressBar { border: none; border-radius: %1px; background: "
                     "rgba(255, 255, 255, 0.12); }"
                     "QProgressBar::chunk { border-radius: %1px; background: %2; }")
          .arg(radius)
          .arg(QColor::fromRgba(theme::accentViolet).name()));
  QPalette statusPalette = m_status->palette();
  statusPalette.setColor(QPalette::WindowText, theme::white(theme::secondaryTextOpacity));
  m_status->setPalette(statusPalette);
  QPalette errorPalette = m_errorLine->palette();
  errorPalette.setColor(QPalette::WindowText, QColor::fromRgba(errorRed));
  m_errorLine->setPalette(errorPalette);

  m_later->setObjectName(QStringLiteral("updateLater"));
  m_later->setFlat(true);
  m_update->setObjectName(QStringLiteral("updateNow"));
  theme::makePrimary(m_update);
  connect(m_later, &QPushButton::clicked, this, &UpdateDialog::finish);
  connect(m_update, &QPushButton::clicked, this, [this] {
    // The click leaves the state alone; the buttons are disabled only once showDownloadStarted is
    // called.
    if (!m_downloading) {
      Q_EMIT updateRequested();
    }
  });

  QVBoxLayout* content = contentLayout();
  content->addWidget(m_headline);
  content->addSpacing(4);
  content->addWidget(m_notesHeading);
  // Long notes scroll inside the dialog instead of pushing its buttons out of the window; the
  // keyboard scrolls them too.
  m_notes->setWordWrap(true);
  m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // from the top of its area, as text reads
  m_notes->ensurePolished();                            // measured in the font it is shown in
  // The rectangle fixes only the width: with word wrap, the bounding rectangle grows as tall as
  // the text needs. The result decides the area's height and whether it has to scroll.
  const int fullHeight =
      m_notes->fontMetrics()
          .boundingRect(QRect(0, 0, contentWidth, 0), Qt::TextWordWrap, m_notes->text())
          .height();
  m_notesScroll = makeDialogScroll(m_notes, std::clamp(fullHeight, 0, notesMaxHeight),
                                   QStringLiteral("updateNotesScroll"), this);
  m_notesScroll->setAccessibleName(tr("What’s new"));
  // Exactly its notes' height (a scrolling area's least size would otherwise pad short notes).
  m_notesScroll->setFixedHeight(std::clamp(fullHeight, 0, notesMaxHeight));
  if (fullHeight > notesMaxHeight) {
    // Only notes that scroll take the focus, before the buttons.
    m_notesScroll->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(m_notesScroll, m_later);
  }
  m_notesScroll->setVisible(hasNotes);
  content->addWidget(m_notesScroll);
  content->addSpacing(4);
  content->addWidget(m_bar);
  content->addWidget(m_status);
  content->addWidget(m_errorLine);
  addAction(m_later);
  addAction(m_update);
  setDefaultButton(m_update);
  // Gives the widgets their first state: no download, so the bar and status line start hidden.
  refresh();
}

// Takes a fraction, not a percentage: 0.125 becomes 12.5 and shows as 13%. At zero no number is
// shown, matching the busy bar.
QString UpdateDialog::statusText(double progress) {
  if (progress <= 0) {
    return tr("Downloading…");
  }
  // Halves away from zero, as every percentage shown.
  return tr("Downloading… %1%").arg(std::lround(progress * 100));
}

// Clears what an earlier attempt left behind. Zero progress keeps the bar in its busy animation
// until the first positive fraction arrives.
void UpdateDialog::showDownloadStarted() {
  m_downloading = true;
  m_progress = 0;
  m_error.reset();
  refresh();
}

// Does not mark a download as running, so the bar appears only if showDownloadStarted came first.
void UpdateDialog::showProgress(double fraction) {
  m_progress = fraction;
  refresh();
}

// Ending the download enables both buttons again, so the user can retry or leave. The old progress
// stays stored but hidden, and the next start resets it.
void UpdateDialog::showFailure(const QString& error) {
  m_downloading = false;
  m_error = error;
  refresh();
}

void UpdateDialog::refresh() {
  m_bar->setVisible(m_downloading);
  m_status->setVisible(m_downloading);
  if (m_progress > 0) {
    m_bar->setRange(0, barSteps);
    // Scales the fraction to the bar's steps: 0.4567 gives 457 of 1000. Fractions above 1 are held
    // at the full bar, since QProgressBar ignores values outside its range.
    m_bar->setValue(int(std::lround(std::min(m_progress, 1.0) * barSteps)));
  } else {
    m_bar->setRange(0, 0);  // indeterminate: the bar runs its busy animation
  }
  m_status->setText(statusText(m_progress));
  m_errorLine->setVisible(m_error.has_value());
  m_errorLine->setText(m_error.value_or(QString()));
  // Neither button can be pressed during a download; showFailure releases them.
  m_later->setEnabled(!m_downloading);
  m_update->setEnabled(!m_downloading);
  // Showing or hiding lines changes the height the content needs, so an open dialog is laid out
  // again. The constructor's call comes before the dialog is shown and skips this.
  if (isVisible()) {
    relayout();
  }
}

}  // namespace corvanta
