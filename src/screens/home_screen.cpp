/*
 * Puts the card, the queue and the settings sheet together, lays them out and paints the backdrop
 * they stand on. setInputs() stores the shell's values and passes them on to the panels. The
 * sheet's open state belongs to the shell: the buttons and Escape only emit
 * advancedToggleRequested, and the sheet moves when setInputs() brings a changed showAdvanced. The
 * sheet is built late, so code here either tests its pointer or goes through settingsSheet(). The
 * frosted panels call back into paintBackground(), so what they blur matches what paintEvent()
 * draws.
 */
#include "screens/home_screen.h"

#include "screens/centered_card.h"
#include "screens/home_column.h"
#include "screens/settings_panel.h"
#include "ui/advanced/advanced_panel.h"
#include "ui/queue/transfer_queue_panel.h"
#include "ui/theme.h"
#include "ui/transfer_card/transfer_card.h"
#include "ui/widgets/acrylic_background.h"
#include "ui/widgets/frameless_scroll.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace corvanta {

HomeScreen::HomeScreen(const Context& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
  setObjectName(QStringLiteral("homeScreen"));
  // The background is painted whole.
  setAttribute(Qt::WA_OpaquePaintEvent);

  // The build functions also set m_transferCard and m_queuePanel, so they must run before the
  // connections below.
  m_cardBlock = new CenteredCard(buildTransferCard());
  m_queueFrame = new AcrylicBackground(buildQueuePanel(), queuePadding);
  m_queueFrame->setObjectName(QStringLiteral("queuePanelFrame"));
  m_column = new HomeColumn(m_cardBlock, m_queueFrame);

  m_scroll = new QScrollArea(this);
  setUpFramelessScroll(m_scroll, m_column, QStringLiteral("homeScroll"));

  connect(m_transferCard, &TransferCard::openAdvancedRequested, this,
          &HomeScreen::advancedToggleRequested);
  connect(m_transferCard, &TransferCard::jobCodeUsed, this, &HomeScreen::jobCodeUsed);
  connect(m_queuePanel, &TransferQueuePanel::historyToggled, this, &HomeScreen::onHistoryToggled);
  connect(m_queuePanel, &TransferQueuePanel::openFolderRequested, this,
          &HomeScreen::openFolderRequested);

  // What each frosted panel blurs: the background, the glow under the card, and for the sheet
  // also the panels it lies over.
  m_queueFrame->setBackdrop(this, [this](QPainter& p, const QRect& r) { paintBackground(p, r); });
  m_cardBlock->panel()->setBackdrop(this, [this](QPainter& p, const QRect& r) {
    paintBackground(p, r);
    CenteredCard::paintGlow(p, glowCentre());
  });
  // The glow behind the card follows it as it moves or the column scrolls.
  m_cardBlock->panel()->installEventFilter(this);
  // Scrolling moves the column as a whole, not the panel within its block, so the event filter
  // above sees nothing of it and the scroll bar has to ask for the repaint.
  connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
          qOverload<>(&QWidget::update));
  updateTransferCard();
}

HomeScreen::~HomeScreen() = default;

QWidget* HomeScreen::buildTransferCard() {
  m_transferCard = new TransferCard(m_context.engine, m_context.presets, m_context.folderPicker);
  return m_transferCard;
}

QWidget* HomeScreen::buildQueuePanel() {
  m_queuePanel = new TransferQueuePanel(m_context.engine, m_context.confirmation);
  return m_queuePanel;
}

// Runs once, from settingsSheet(). It sets the sheet and both panels together, so a test of
// m_settingsSheet stands for all three.
void HomeScreen::buildSettingsSheet() {
  m_advancedPanel = new AdvancedPanel;
  m_settingsPanel = new SettingsPanel(m_advancedPanel);
  m_settingsSheet = new AcrylicBackground(m_settingsPanel, settingsPadding, this);
  m_settingsSheet->setObjectName(QStringLiteral("settingsSheet"));
  // Hidden explicitly, or showing the screen later would show the sheet with it.
  m_settingsSheet->hide();
  // Tab goes from the sheet's close button through the panel's controls, top to bottom.
  QWidget* previous = m_settingsPanel->closeButton();
  for (QWidget* control : m_advancedPanel->controls()) {
    QWidget::setTabOrder(previous, control);
    previous = control;
  }
  connect(m_settingsPanel, &SettingsPanel::closeRequested, this,
          &HomeScreen::advancedToggleRequested);
  // The sheet blurs the background and the panels it lies over.
  m_settingsSheet->setBackdrop(
      this,
      [this](QPainter& p, const QRect& r) {
        paintBackground(p, r);
        // render() draws the region's top left corner at the target offset.
        const QRect source = r.translated(-m_scroll->pos()).intersected(m_scroll->rect());
        // With the scroll area at (22, 18), a region at (100, 100) becomes (78, 82) in its
        // coordinates and is drawn back at (100, 100). DrawChildren leaves out the area's own
        // background, so the gradient just painted stays visible between the panels.
        m_scroll->render(&p, m_scroll->pos() + source.topLeft(), QRegion(source),
                         QWidget::DrawChildren);
      },
      true);

  // Earlier layouts passed over the sheet, so it gets its place now. The signal comes last: its
  // receivers find the panel filled, and a call of theirs to settingsSheet() finds the sheet
  // instead of building a second one.
  layoutContent();
  m_advancedPanel->setInputs(m_inputs.settings);
  Q_EMIT advancedPanelBuilt(m_advancedPanel);
}

AcrylicBackground* HomeScreen::settingsSheet() {
  if (!m_settingsSheet) {
    buildSettingsSheet();
  }
  return m_settingsSheet;
}

// The sheet is asked for only to have it built; until then the member is null. advancedPanel()
// does the same.
SettingsPanel* HomeScreen::settingsPanel() {
  settingsSheet();
  return m_settingsPanel;
}

AdvancedPanel* HomeScreen::advancedPanel() {
  settingsSheet();
  return m_advancedPanel;
}

void HomeScreen::setInputs(const Inputs& inputs) {
  // Stored first because the updates read m_inputs, as does buildSettingsSheet() when the last of
  // them opens the sheet for the first time.
  m_inputs = inputs;
  updateTransferCard();
  updateAdvancedPanel();
  updateSettingsSheet();
}

void HomeScreen::updateTransferCard() {
  TransferCardInputs card;
  card.defaultDuplicateAction = m_inputs.defaultDuplicateAction;
  card.defaultSortMode = m_inputs.defaultSortMode;
  card.verifyCopies = m_inputs.settings.verifyCopies;
  card.sdStatusLine = buildSdStatusLine(m_inputs.settings);
  card.recentJobCodes = m_inputs.recentJobCodes;
  m_transferCard->setInputs(card);
}

void HomeScreen::keyPressEvent(QKeyEvent* event) {
  // Arrives here once the focused child has left the key unhandled. With the sheet closed, Escape
  // goes on to the base class like other keys.
  if (event->key() == Qt::Key_Escape && m_inputs.showAdvanced) {
    event->accept();
    Q_EMIT advancedToggleRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

void HomeScreen::updateAdvancedPanel() {
  // Tests the member, since advancedPanel() would build the sheet on the first rebuild.
  if (m_advancedPanel) {
    m_advancedPanel->setInputs(m_inputs.settings);
  }
}

void HomeScreen::updateSettingsSheet() {
  if (!m_settingsSheet && !m_inputs.showAdvanced) {
    return;  // built when first opened
  }
  // Builds the sheet on its first opening. When it is already as asked, focus and stacking stay
  // untouched.
  if (m_inputs.showAdvanced == settingsSheet()->isVisible()) {
    return;
  }
  if (m_inputs.showAdvanced) {
    // Noted before the close button takes the focus. The QPointer turns null if that widget is
    // destroyed meanwhile, and closing then falls back to the card's advanced button.
    m_focusBeforeSettings = QApplication::focusWidget();
    layoutContent();
    m_settingsSheet->show();
    m_settingsSheet->raise();
    m_settingsPanel->closeButton()->setFocus(Qt::OtherFocusReason);
  } else {
    // Asked before hide(), which moves the focus out of the sheet. Focus that is already elsewhere
    // is not pulled back.
    const bool focusInside = m_settingsSheet->isAncestorOf(QApplication::focusWidget());
    m_settingsSheet->hide();
    if (focusInside) {
      QWidget* back =
          m_focusBeforeSettings ? m_focusBeforeSettings.get() : m_transferCard->advancedButton();
      back->setFocus(Qt::OtherFocusReason);
    }
  }
}

void HomeScreen::onHistoryToggled(bool shown) {
  m_historyShown = shown;
  layoutContent();
}

bool HomeScreen::isCompact(QSize available) {
  const int w = available.width();
  const int h = available.height();
  // 1000 × 600 is compact for its height, 1060 × 600 is regular because the width makes up for it,
  // and 950 × 700 is regular too.
  return (w < 900 || h < 680) && w < 1050;
}

bool HomeScreen::isCompactLayout() const {
  return m_column->isCompact();
}

QRect HomeScreen::contentRect() const {
  // A screen 1400 wide gets a box of 1200 at x = 100; less the padding, the content is 1156 wide
  // from x = 122.
  const int boxWidth = std::min(width(), maxContentWidth);
  const QRect box((width() - boxWidth) / 2, 0, boxWidth, height());
  return box.marginsRemoved(contentPadding);
}

void HomeScreen::layoutContent() {
  const QRect content = contentRect();
  m_column->setMode(isCompact(content.size()), m_historyShown);
  m_scroll->setGeometry(content);
  if (m_settingsSheet) {
    // Placed from the screen's right edge, not the content's: at 1400 wide, x is 1400 - 22 - 340 =
    // 1038. Below 362 it stays at 0.
    m_settingsSheet->setGeometry(std::max(0, width() - settingsMargin - settingsWidth),
                                 settingsMargin, settingsWidth,
                                 std::max(0, height() - 2 * settingsMargin));
  }
}

void HomeScreen::resizeEvent(QResizeEvent*) {
  layoutContent();
}

std::optional<QString> HomeScreen::buildSdStatusLine(const AdvancedPanelInputs& settings) {
  if (!settings.rememberSdPreset && !settings.sdAutoStartNextTime) {
    return std::nullopt;
  }
  const QString preset = settings.rememberedPresetName.value_or(tr("Preset not set"));
  const QString mode = settings.sdImportFullCard ? tr("Full card") : tr("Media folder");
  const QString separator = QStringLiteral(" \u2022 ");
  // Auto-start wins when both settings are on.
  const QString kind = settings.sdAutoStartNextTime ? tr("Auto-start") : tr("Remember preset");
  return tr("SD automation: ") + kind + separator + preset + separator + mode;
}

void HomeScreen::paintBackground(QPainter& painter, const QRect& rect) const {
  // Painted, not kept in an image: two gradient fills cost less than the memory of the image.
  const QRectF area(QPointF(0, 0), QSizeF(size()));
  const QRect inside = rect.intersected(this->rect());
  // The gradients span the whole screen whatever `rect` is, so pieces painted separately, also
  // those for the blur, join without seams.
  QLinearGradient gradient(area.topLeft(), area.bottomRight());
  gradient.setColorAt(0, QColor::fromRgba(theme::pageBackground));
  gradient.setColorAt(1, QColor::fromRgba(theme::pageGradientEnd));
  painter.fillRect(inside, gradient);
  // The vignette: clear in the middle, darker towards the corners.
  const qreal radius = std::hypot(area.width(), area.height()) / 2;
  // The radius is half the diagonal, so the darkest stop falls on the corners: at 800 × 600 it is
  // 500, clear up to 275. The minimum of 1 keeps it valid for an empty screen.
  QRadialGradient vignette(area.center(), std::max<qreal>(radius, 1));
  vignette.setColorAt(0.0, QColor(0, 0, 0, 0));
  vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
  vignette.setColorAt(1.0, QColor(0, 0, 0, 115));
  painter.fillRect(inside, vignette);
}

QPointF HomeScreen::glowCentre() const {
  const AcrylicBackground* panel = m_cardBlock->panel();
  // Mapped to this screen's coordinates, so the scroll position is included.
  return QRectF(panel->mapTo(this, QPoint(0, 0)), QSizeF(panel->size())).center();
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_cardBlock->panel() &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    // Repaints the whole screen, as the glow reaches beyond the panel. The event itself still goes
    // on to the panel.
    update();
  }
  return QWidget::eventFilter(watched, event);
}

void HomeScreen::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The background must come first, since it covers what was there; the glow and the panels'
  // shadows then lie over it.
  for (const QRect& rect : event->region()) {
    paintBackground(painter, rect);
  }
  painter.setRenderHint(QPainter::Antialiasing);
  CenteredCard::paintGlow(painter, glowCentre());
  AcrylicBackground::paintChildShadows(painter, this);
}

}  // namespace corvanta
