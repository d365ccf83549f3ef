#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace corvanta {

class ModalDialogOutcome;

// A modal dialog drawn inside the window of its page: a dimming barrier over the whole window and,
// centred on it, a rounded box with the title, the content column and a row of actions at its
// bottom right. The barrier takes every click meant for what is under it, and Tab stays inside the
// box. The window's dialogs form one stack: the one opened last is on top and has the focus, and
// keys act on it only. A dismissible dialog also closes on a click on the barrier or on Escape, as
// its cancelling action would; one that is not ignores both. Finishing hides the dialog, gives the
// focus back to where it was when the dialog opened (or to the dialog now on top), emits
// `finished` and deletes it later.
class ModalDialog : public QWidget {
  Q_OBJECT

public:
  static constexpr int padding = 24;
  static constexpr int cornerRadius = 20;
  // The least room kept between the box and the page's edges.
  static constexpr int pageMargin = 16;
  // The barrier: black at this opacity.
  static constexpr qreal barrierOpacity = 0.54;

  ModalDialog(const QString& title, int contentWidth, bool dismissible, QWidget* page);
  ~ModalDialog() override;

  QString title() const;
  // The rounded box, for tests and screenshots.
  QWidget* box() const { return m_box; }

  // Shows the dialog over its window, above what is there (other dialogs included), and focuses
  // its first control.
  void open();
  // Completes on a later turn of the event loop once the dialog has finished, or has been
  // destroyed with its page (at once when it already had).
  QCoro::Task<void> whenFinished();
  bool isFinished() const { return m_finished; }

Q_SIGNALS:
  void finished();

protected:
  QVBoxLayout* contentLayout() const { return m_content; }
  QLabel* titleLabel() const { return m_title; }
  // Adds a button to the action row, after those already there.
  void addAction(QPushButton* button);
  // The button Enter presses when the focus is not on a button of its own (a text field, a
  // check box, a drop-down): the dialog's main action.
  void setDefaultButton(QPushButton* button) { m_defaultButton = button; }
  // Called for a click on the barrier or Escape when the dialog is dismissible; finishes it.
  virtual void dismiss();
  // Hides the dialog, emits `finished` once and deletes it later.
  void finish();
  // Places the box again after its content changed size.
  void relayout();

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QList<QWidget*> focusableControls() const;
  // The open dialog on top of the window's stack.
  ModalDialog* topmost() const;
  void takeFocus();

  // Signals the end to whoever awaits it. Not a child: it outlives the dialog for as long as an
  // awaiting task holds it, so a dialog destroyed with its page still lets the task end.
  std::shared_ptr<ModalDialogOutcome> m_outcome;

  bool m_dismissible;
  bool m_finished = false;
  int m_contentWidth;
  QWidget* m_box;
  QLabel* m_title;
  QVBoxLayout* m_content;
  QHBoxLayout* m_actions;
  QPointer<QWidget> m_focusBefore;
  QPointer<QPushButton> m_defaultButton;
};

}  // namespace corvanta
