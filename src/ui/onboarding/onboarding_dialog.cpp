/*
 * Shows a short sequence of pages in one modal dialog, reusing the same labels and buttons for
 * each. The page texts come from a static list copied at construction, and its size drives the
 * step indicator, the step text and the choice between moving on and ending. Moving to a page
 * rewrites the labels, redraws the icon and rebuilds the bullet rows. Ending only locks the
 * buttons and emits a request; whoever receives it has to call finish() to close the dialog.
 */
#include "ui/onboarding/onboarding_dialog.h"

#include "ui/onboarding/step_indicator.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

constexpr int iconBox = 40;
constexpr int bulletDot = 7;

// The page's icon, white on a rounded violet square.
QPixmap iconPixmap(OnboardingDialog::Icon icon, qreal ratio) {
  // The pixmap is sized in device pixels but drawn in logical ones: at a ratio of 2 it holds 80 ×
  // 80 pixels, and the drawing below still uses coordinates from 0 to 40.
  QPixmap pixmap(QSize(iconBox, iconBox) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QColor ground = QColor::fromRgba(theme::accentViolet);
  ground.setAlphaF(0.28F);
  p.setPen(QPen(QColor(124, 58, 237, 140), 1));
  p.setBrush(ground);
  // The half-pixel inset keeps the 1-pixel outline inside the pixmap: the rectangle runs from 0.5
  // to 39.5, so its stroke covers 0 to 40.
  p.drawRoundedRect(QRectF(0.5, 0.5, iconBox - 1, iconBox - 1), 10, 10);
  // An offset of 8 centres the grid, as (40 - 24) / 2 = 8.
  p.translate(8, 8);  // a 24 × 24 drawing grid
  p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (icon) {
    // A folder outline with an arrow pointing right inside it; the three arrow lines share the tip
    // at (15, 14) or end there.
    case OnboardingDialog::Icon::copyFolder: {
      QPainterPath folder;
      folder.moveTo(3, 7);
      folder.lineTo(3, 19);
      folder.lineTo(21, 19);
      folder.lineTo(21, 9);
      folder.lineTo(12, 9);
      folder.lineTo(10, 6.5);
      folder.lineTo(3.5, 6.5);
      p.drawPath(folder);
      p.drawLine(QPointF(9, 14), QPointF(15, 14));
      p.drawLine(QPointF(12.5, 11.5), QPointF(15, 14));
      p.drawLine(QPointF(12.5, 16.5), QPointF(15, 14));
      break;
    }
    case OnboardingDialog::Icon::route: {
      p.drawEllipse(QPointF(6, 18), 2.4, 2.4);
      p.drawEllipse(QPointF(18, 6), 2.4, 2.4);
      QPainterPath path;
      // The winding line starts and ends on the rims of the two circles, not at their centres: 6 +
      // 2.4 = 8.4 on the left one and 18 - 2.4 = 15.6 on the right one.
      path.moveTo(8.4, 18);
      path.lineTo(15, 18);
      path.cubicTo(19, 18, 19, 12, 15, 12);
      path.lineTo(9, 12);
      path.cubicTo(5, 12, 5, 6, 9, 6);
      path.lineTo(15.6, 6);
      p.drawPath(path);
      break;
    }
    case OnboardingDialog::Icon::badge: {
      QPainterPath shield;
      // The shield mirrors around x = 12, with its upper corners 7.5 to either side, at 4.5 and
      // 19.5. A change to one half needs the same change in the other.
      shield.moveTo(12, 3);
      shield.lineTo(19.5, 6);
      shield.cubicTo(19.5, 13, 17, 18, 12, 21);
      shield.cubicTo(7, 18, 4.5, 13, 4.5, 6);
      shield.closeSubpath();
      p.drawPath(shield);
      p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
      break;
    }
  }
  return pixmap;
}

QPushButton* makeFlat(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setProperty("flat", true);
  return button;
}

}  // namespace

// The order here is the order shown. A page added to the list is counted by the indicator, the
// step text and the last-page test without further changes; a new Icon value also needs a case in
// iconPixmap(), or only the empty square is drawn.
QList<OnboardingDialog::Page> OnboardingDialog::pages() {
  return {
      {Icon::copyFolder,
       tr("Welcome to Corvanta"),
       tr("Corvanta helps creators copy footage, photos, and project files quickly and safely."),
       {tr("Queue-based transfers"), tr("Duplicate handling"),
        tr("Cleaner imports for creator workflows")}},
      {Icon::route,
       tr("How Corvanta works"),
       tr("Start a transfer in a few simple steps and let Corvanta handle the rest."),
       {tr("Choose a source folder or SD card"), tr("Choose a destination"),
        tr("Start now or add it to the queue")}},
      {Icon::badge,
       tr("Power features"),
       tr("Advanced tools are built in when you need more speed, safety, and automation."),
       {tr("Verified copy for safer transfers"), tr("SD card automation and presets")}},
  };
}

// Passing false for dismissible makes the base class ignore Escape and clicks on the barrier.
// m_pages is declared before the widgets, so it is already filled when the indicator is built from
// its size.
OnboardingDialog::OnboardingDialog(QWidget* page)
    : ModalDialog(tr("Welcome"), contentWidth, false, page),
      m_pages(pages()),
      m_icon(new QLabel(this)),
      m_title(new QLabel(this)),
      m_body(new QLabel(this)),
      m_bullets(new QVBoxLayout),
      m_indicator(new StepIndicator(static_cast<int>(m_pages.size()), this)),
      m_step(new QLabel(this)),
      m_back(makeFlat(tr("Back"), this)),
      m_skip(makeFlat(tr("Skip"), this)),
      m_next(new QPushButton(this)) {
  setObjectName(QStringLiteral("onboardingDialog"));
  // The page's own title, with its icon, takes the place of the dialog's.
  titleLabel()->hide();

  m_icon->setObjectName(QStringLiteral("onboardingIcon"));
  m_icon->setFixedSize(iconBox, iconBox);
  m_title->setObjectName(QStringLiteral("onboardingTitle"));
  QFont titleFont = m_title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
  titleFont.setWeight(QFont::DemiBold);
  m_title->setFont(titleFont);
  m_body->setObjectName(QStringLiteral("onboardingBody"));
  m_body->setWordWrap(true);
  QPalette secondary = m_body->palette();
  secondary.setColor(QPalette::WindowText, theme::white(theme::secondaryTextOpacity));
  m_body->setPalette(secondary);
  m_step->setObjectName(QStringLiteral("onboardingStep"));
  QPalette faint = m_step->palette();
  faint.setColor(QPalette::WindowText, theme::white(theme::tertiaryTextOpacity));
  m_step->setPalette(faint);
  m_back->setObjectName(QStringLiteral("onboardingBack"));
  m_skip->setObjectName(QStringLiteral("onboardingSkip"));
  m_next->setObjectName(QStringLiteral("onboardingNext"));
  theme::makePrimary(m_next);
  connect(m_back, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
  connect(m_skip, &QPushButton::clicked, this, &OnboardingDialog::requestFinish);
  // With three pages, a click on page 0 or 1 moves on and a click on page 2 asks to finish. This
  // test has to agree with the one in showPage() that chooses the button's text.
  connect(m_next, &QPushButton::clicked, this, [this] {
    if (m_page + 1 < m_pages.size()) {
      showPage(m_page + 1);
    } else {
      requestFinish();
    }
  });

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(12);
  titleRow->addWidget(m_icon);
  titleRow->addWidget(m_title, 1);

  QVBoxLayout* column = contentLayout();
  column->setSpacing(14);
  column->addLayout(titleRow);
  column->addSpacing(4);
  column->addWidget(m_body);
  m_bullets->setSpacing(8);
  column->addLayout(m_bullets);
  column->addSpacing(4);
  column->addWidget(m_indicator);
  column->addWidget(m_step);
  addAction(m_back);
  addAction(m_skip);
  addAction(m_next);
  setDefaultButton(m_next);
  // Fills the labels before the dialog is first shown, so that open() measures the box with real
  // content.
  showPage(0);
}

// Switches every page-dependent part to the given page. An index outside the list is ignored and
// leaves the current page as it is.
void OnboardingDialog::showPage(int index) {
  if (index < 0 || index >= m_pages.size()) {
    return;
  }
  m_page = index;
  const Page& page = m_pages[index];
  // Drawn anew for each page shown, at the pixel ratio the dialog has at that moment.
  m_icon->setPixmap(iconPixmap(page.icon, devicePixelRatioF()));
  m_title->setText(page.title);
  setAccessibleName(page.title);
  m_body->setText(page.body);

  // takeAt() returns null once the layout is empty, which ends the loop. Deleting a layout item
  // does not delete the widget it held, so the old rows are removed separately below.
  while (QLayoutItem* item = m_bullets->takeAt(0)) {
    delete item->layout();  // its widgets are children of the dialog
    delete item;
  }
  // Old rows are found by object name, so each new row must be given this same name or it would
  // stay on the next page. On the first call there are none.
  for (QWidget* old : findChildren<QWidget*>(QStringLiteral("onboardingBulletRow"))) {
    delete old;
  }
  for (const QString& bullet : page.bullets) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("onboardingBulletRow"));
    auto* dot = new QLabel(row);
    dot->setFixedSize(bulletDot, bulletDot);
    dot->setStyleSheet(QStringLiteral("background: #38BDF8; border-radius: 3px;"));
    auto* text = new QLabel(bullet, row);
    text->setObjectName(QStringLiteral("onboardingBullet"));
    text->setWordWrap(true);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(2, 0, 0, 0);
    rowLayout->setSpacing(10);
    rowLayout->addWidget(dot, 0, Qt::AlignVCenter);
    rowLayout->addWidget(text, 1);
    m_bullets->addWidget(row);
  }

  m_indicator->setCurrent(index);
  // The index counts from 0 and the text from 1: index 0 of three pages reads "Step 1 of 3".
  m_step->setText(tr("Step %1 of %2").arg(index + 1).arg(m_pages.size()));
  m_back->setVisible(index > 0);
  const bool last = index + 1 == m_pages.size();
  m_next->setText(last ? tr("Get started") : tr("Next"));
  // While the dialog is still hidden this is skipped, because open() lays the box out itself.
  if (isVisible()) {
    relayout();  // pages differ in their number of bullets
  }
}

// Both ways out, Skip and the last page's main button, end here. The dialog stays open with its
// buttons disabled until finish() is called, since nothing in this class enables them again.
void OnboardingDialog::requestFinish() {
  if (m_finishing) {
    return;
  }
  // Once: the settings are saved before the dialog closes.
  m_finishing = true;
  m_back->setEnabled(false);
  m_skip->setEnabled(false);
  // Disabling the default button also stops Enter, as the base class clicks its target only when
  // it is enabled.
  m_next->setEnabled(false);
  Q_EMIT finishRequested();
}

}  // namespace corvanta
