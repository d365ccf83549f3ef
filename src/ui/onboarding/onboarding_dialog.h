#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

class ModalDialogOutcome;
class StepIndicator;

// The welcome tutorial: three pages of title, text and bullets, with "Back", "Skip" and "Next" or
// "Get started". It always opens on the first page. It is modal and closes only by finishing:
// "Skip" or "Get started" emit finishRequested, and the shell closes it with finish() once it has
// recorded and saved that the tutorial was seen. Escape, the window's close button and clicks
// outside do nothing.
class OnboardingDialog final : public QDialog {
  Q_OBJECT

public:
  enum class Icon { copyFolder, route, badge };
  struct Page {
    Icon icon;
    QString title;
    QString body;
    QStringList bullets;
  };

  static constexpr int contentWidth = 560;

  explicit OnboardingDialog(QWidget* parent = nullptr);
  ~OnboardingDialog() override;

  static QList<Page> pages();

  // Closes the dialog after a finish.
  void finish();
  void reject() override;
  // Completes on a later turn of the event loop once the dialog has closed, or has been destroyed
  // (at once when it already had), as every dialog of the application is awaited.
  QCoro::Task<void> whenFinished();
  bool isFinished() const { return m_finished; }

  QPushButton* backButton() const { return m_back; }
  QPushButton* skipButton() const { return m_skip; }
  QPushButton* nextButton() const { return m_next; }

Q_SIGNALS:
  void finishRequested();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void showPage(int index);
  void requestFinish();

  // Signals the end to whoever awaits it; outlives the dialog while an awaiting task holds it.
  std::shared_ptr<ModalDialogOutcome> m_outcome;
  QList<Page> m_pages;
  int m_page = 0;
  bool m_finished = false;
  bool m_finishing = false;
  bool m_closing = false;

  QLabel* m_icon;
  QLabel* m_title;
  QLabel* m_body;
  QVBoxLayout* m_bullets;
  StepIndicator* m_indicator;
  QLabel* m_step;
  QPushButton* m_back;
  QPushButton* m_skip;
  QPushButton* m_next;
};

}  // namespace corvanta
