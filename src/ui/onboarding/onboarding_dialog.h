#pragma once

#include "ui/dialogs/modal_dialog.h"

#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

class StepIndicator;

// The welcome tutorial: three pages of title, text and bullets, with "Back", "Skip" and "Next" or
// "Get started". It always opens on the first page. A modal dialog of the window, as every other
// one, dimming the page; it closes only by finishing: "Skip" or "Get started" emit
// finishRequested, and the shell closes it with finish() once it has recorded and saved that the
// tutorial was seen. Escape and clicks outside do nothing.
class OnboardingDialog final : public ModalDialog {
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

  // Over the window of `page`.
  explicit OnboardingDialog(QWidget* page);

  static QList<Page> pages();

  // Closes the dialog after a finish.
  void finish() { ModalDialog::finish(); }

  QPushButton* backButton() const { return m_back; }
  QPushButton* skipButton() const { return m_skip; }
  QPushButton* nextButton() const { return m_next; }

Q_SIGNALS:
  void finishRequested();

private:
  void showPage(int index);
  void requestFinish();

  QList<Page> m_pages;
  int m_page = 0;
  bool m_finishing = false;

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
