#include "ui/dialogs/modal_dialog.h"

#include "ui/dialogs/modal_dialog_outcome.h"
#include "ui/theme.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace corvanta {

namespace {

// The box's surface, painted with its rounded corners.
class DialogBox final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ModalDialog::cornerRadius,
                        ModalDialog::cornerRadius);
    painter.fillPath(path, QColor::fromRgba(theme::dialogBackground));
    painter.setPen(QPen(theme::white(0.10), 1));
    painter.drawPath(path);
  }
};

// A screen reader meets the dialog as it would a dialog window: a modal dialog named by its title.
class ModalDialogAccessible final : public QAccessibleWidget {
public:
  explicit ModalDialogAccessible(QWidget* dialog)
      : QAccessibleWidget(dialog, QAccessible::Dialog) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.modal = true;
    return state;
  }
};

QAccessibleInterface* accessibleModalDialog(const QString& className, QObject* object) {
  if (className == QLatin1String(ModalDialog::staticMetaObject.className()) &&
      object->isWidgetType()) {
    return new ModalDialogAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

ModalDialog::ModalDialog(const QString& title, int contentWidth, bool dismissible, QWidget* page)
    // On the window, whatever page asked: every dialog of the window is in one stack, so a later
    // one never opens beneath an earlier one.
    : QWidget(page->window()),
      m_outcome(std::make_shared<ModalDialogOutcome>()),
      m_dismissible(dismissible),
      m_contentWidth(contentWidth),
      m_box(new DialogBox(this)),
      m_title(new QLabel(title, m_box)),
      m_content(new QVBoxLayout),
      m_actions(new QHBoxLayout) {
  static const bool accessibleAsDialog = [] {
    QAccessible::installFactory(accessibleModalDialog);
    return true;
  }();
  Q_UNUSED(accessibleAsDialog);
  setAccessibleName(title);
  setFocusPolicy(Qt::NoFocus);
  m_box->setObjectName(QStringLiteral("dialogBox"));
  m_title->setObjectName(QStringLiteral("dialogTitle"));
  QFont titleFont = m_title->font();
  titleFont.setPixelSize(20);
  titleFont.setWeight(QFont::DemiBold);
  m_title->setFont(titleFont);
  m_title->setWordWrap(true);

  auto* layout = new QVBoxLayout(m_box);
  layout->setContentsMargins(padding, padding, padding, padding - 6);
  layout->setSpacing(16);
  layout->addWidget(m_title);
  m_content->setSpacing(10);
  layout->addLayout(m_content);
  m_actions->setSpacing(8);
  m_actions->addStretch(1);
  layout->addSpacing(4);
  layout->addLayout(m_actions);

  parentWidget()->installEventFilter(this);
  hide();
}

ModalDialog::~ModalDialog() {
  if (!m_finished) {
    Q_EMIT m_outcome->ended();  // gone with its page: the awaiting task resumes later
  }
}

QString ModalDialog::title() const {
  return m_title->text();
}

void ModalDialog::addAction(QPushButton* button) {
  button->setParent(m_box);
  m_actions->addWidget(button);
}

void ModalDialog::open() {
  m_focusBefore = QApplication::focusWidget();
  relayout();
  show();
  raise();
  takeFocus();
}

QCoro::Task<void> ModalDialog::whenFinished() {
  if (m_finished) {
    co_return;
  }
  // The awaiter's queued resumption goes to the outcome object, which this frame keeps alive.
  const std::shared_ptr<ModalDialogOutcome> outcome = m_outcome;
  co_await qCoro(outcome.get(), &ModalDialogOutcome::ended);
}

void ModalDialog::dismiss() {
  finish();
}

void ModalDialog::finish() {
  if (m_finished) {
    return;
  }
  m_finished = true;
  // The focus goes back where it was when this dialog opened, if this one is where it is now (a
  // dialog beneath another leaves the focus to the one on top).
  const QWidget* focused = QApplication::focusWidget();
  const bool hadFocus = focused == nullptr || isAncestorOf(focused);
  hide();
  if (hadFocus) {
    if (ModalDialog* top = topmost(); top != nullptr && !top->isAncestorOf(m_focusBefore)) {
      top->takeFocus();
    } else if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled()) {
      m_focusBefore->setFocus(Qt::PopupFocusReason);
    }
  }
  Q_EMIT finished();
  Q_EMIT m_outcome->ended();
  deleteLater();
}

namespace {

// A layout keeps what it measured until it is invalidated itself: a line shown or a text set
// inside a nested layout would not count until the next layout pass.
void invalidateAll(QLayout* layout) {
  layout->invalidate();
  for (int i = 0; QLayoutItem* item = layout->itemAt(i); ++i) {
    if (QLayout* nested = item->layout()) {
      invalidateAll(nested);
    }
  }
}

}  // namespace

void ModalDialog::relayout() {
  invalidateAll(m_box->layout());
  const QWidget* page = parentWidget();
  setGeometry(page->rect());
  const int margins = 2 * padding;
  const int width = std::max(0, std::min(m_contentWidth + margins, page->width() - 2 * pageMargin));
  m_box->setFixedWidth(width);
  int height = m_box->layout()->hasHeightForWidth() ? m_box->layout()->heightForWidth(width)
                                                    : m_box->sizeHint().height();
  height = std::max(0, std::min(height, page->height() - 2 * pageMargin));
  m_box->setFixedHeight(height);
  m_box->move((page->width() - width) / 2, (page->height() - height) / 2);
}

void ModalDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor barrier(Qt::black);
  barrier.setAlphaF(static_cast<float>(barrierOpacity));
  painter.fillRect(rect(), barrier);
}

void ModalDialog::mousePressEvent(QMouseEvent* event) {
  // Nothing under the barrier is reached; a click on it dismisses where that is allowed.
  event->accept();
  if (m_dismissible && !m_box->geometry().contains(event->position().toPoint())) {
    dismiss();
  }
}

void ModalDialog::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (ModalDialog* top = topmost(); top != this) {
    // Keys belong to the dialog on top; this one only hands it the focus.
    if (top != nullptr) {
      top->takeFocus();
    }
    return;
  }
  if (event->key() == Qt::Key_Escape && m_dismissible) {
    dismiss();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // As in any dialog: a focused button is pressed, otherwise the main action.
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    QAbstractButton* target =
        focused != nullptr && isAncestorOf(focused) ? focused : m_defaultButton.get();
    if (target != nullptr && target->isEnabled() && target->isVisible()) {
      target->click();
    }
  }
}

ModalDialog* ModalDialog::topmost() const {
  // The window's children are in stacking order, the last one on top.
  const QObjectList& siblings = parentWidget()->children();
  for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
    auto* dialog = qobject_cast<ModalDialog*>(*it);
    if (dialog != nullptr && dialog->isVisible() && !dialog->m_finished) {
      return dialog;
    }
  }
  return nullptr;
}

void ModalDialog::takeFocus() {
  const QList<QWidget*> controls = focusableControls();
  if (!controls.isEmpty()) {
    controls.first()->setFocus(Qt::PopupFocusReason);
  }
}

void ModalDialog::wheelEvent(QWheelEvent* event) {
  event->accept();  // the page under the barrier does not scroll
}

QList<QWidget*> ModalDialog::focusableControls() const {
  QList<QWidget*> controls;
  QWidget* start = window();
  QWidget* widget = start;
  do {
    if (isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled() &&
        (widget->focusPolicy() & Qt::TabFocus) != 0) {
      controls.append(widget);
    }
    widget = widget->nextInFocusChain();
  } while (widget != nullptr && widget != start);
  return controls;
}

bool ModalDialog::focusNextPrevChild(bool next) {
  // Tab and Backtab go round the dialog's own controls only.
  const QList<QWidget*> controls = focusableControls();
  if (controls.isEmpty()) {
    return true;
  }
  const qsizetype current = controls.indexOf(QApplication::focusWidget());
  qsizetype target = 0;
  if (current < 0) {
    target = next ? 0 : controls.size() - 1;
  } else {
    target = (current + (next ? 1 : controls.size() - 1)) % controls.size();
  }
  controls[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    relayout();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvanta
