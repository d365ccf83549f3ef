/*
 * Drives the job code question through real key presses and clicks over a small window, and checks
 * both what the dialog shows and how the question ends. `Asked` starts the question and finds the
 * dialog among the window's children. The tests act on its controls, then wait with `ended()`
 * before they read `answer`, which is empty until then.
 */
#include "ui/dialogs/job_code_dialog.h"

#include "support/accessibility.h"
#include "support/wait.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace corvanta {
namespace {

using test::waitUntil;

// A window with the dialog asked over it; `answer` is set once the question has ended.
struct Asked {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  // Two layers: the outer one is empty while the question is open, the inner one is empty when it
  // was cancelled. A typed "ANA" gives a full outer and inner value, Escape a full outer one
  // holding `nullopt`.
  std::optional<std::optional<QString>> answer;
  JobCodeDialog* dialog = nullptr;

  explicit Asked(const QStringList& recent) {
    window->resize(640, 480);
    window->show();
    auto ask = [this, recent]() -> QCoro::Task<> {
      answer = co_await JobCodeDialog::ask(window.get(), recent);
    };
    ask();  // not awaited: `answer`
    // A QCoro task runs at once up to its first suspension, so the dialog can be looked up here
    // without waiting. It stays null if none was made, which each test asserts first.
    dialog = window->findChild<JobCodeDialog*>();
  }
  bool ended() {
    return waitUntil([this] { return answer.has_value(); });
  }
};

TEST(JobCodeDialogTest, OffersTheRecentCodesAndEnterAcceptsTheTypedOneTrimmed) {
  Asked asked({QStringLiteral("WED-0412"), QStringLiteral("ANA")});
  ASSERT_NE(asked.dialog, nullptr);
  QComboBox* field = asked.dialog->codeField();
  EXPECT_EQ(field->count(), 2);
  EXPECT_EQ(field->itemText(1), QStringLiteral("ANA"));
  EXPECT_EQ(field->currentText(), QStringLiteral("WED-0412"));  // the newest, ready to keep
  ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
  // The field starts with "WED-0412"; emptied, it holds just the keys typed next. Of "  SHOOT 7 "
  // the outer spaces go and the inner one stays.
  field->lineEdit()->clear();
  QTest::keyClicks(field->lineEdit(), QStringLiteral("  SHOOT 7 "));
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(asked.ended());
  EXPECT_EQ(*asked.answer, std::optional<QString>(QStringLiteral("SHOOT 7")));
}

TEST(JobCodeDialogTest, ABlankCodeIsRefusedWithTheReasonAndEscapeCancels) {
  Asked asked({});
  ASSERT_NE(asked.dialog, nullptr);
  QComboBox* field = asked.dialog->codeField();
  EXPECT_EQ(field->currentText(), QString());
  QTest::keyClicks(field->lineEdit(), QStringLiteral("   "));
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  // Lets pending events run, so that an answer arriving late would be seen by the next check.
  QTest::qWait(20);
  ASSERT_FALSE(asked.answer.has_value()) << "a blank code ended the question";
  EXPECT_FALSE(asked.dialog->isFinished());
  EXPECT_TRUE(asked.dialog->reasonLabel()->isVisible());
  EXPECT_TRUE(asked.dialog->reasonLabel()->text().contains(QStringLiteral("Type a job code")));
  QTest::keyClick(field->lineEdit(), Qt::Key_A);  // typing again hides the reason
  EXPECT_FALSE(asked.dialog->reasonLabel()->isVisible());

  QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
  ASSERT_TRUE(asked.ended());
  EXPECT_EQ(*asked.answer, std::nullopt);
}

TEST(JobCodeDialogTest, ControlsAreNamedAndTabGoesFieldCancelContinue) {
  Asked asked({QStringLiteral("WED-0412")});
  ASSERT_NE(asked.dialog, nullptr);
  // The casts give the braced list one element type, which the loop needs.
  for (QWidget* control : {static_cast<QWidget*>(asked.dialog->codeField()),
                           static_cast<QWidget*>(asked.dialog->cancelButton()),
                           static_cast<QWidget*>(asked.dialog->continueButton())}) {
    EXPECT_FALSE(control->accessibleName().isEmpty()) << test::describe(control).toStdString();
  }
  ASSERT_TRUE(waitUntil([&] { return asked.dialog->codeField()->hasFocus(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), asked.dialog->cancelButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), asked.dialog->continueButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // stays inside the box
  // An editable combo box may hold focus itself or through its inner line edit, so either counts.
  EXPECT_TRUE(asked.dialog->codeField()->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == asked.dialog->codeField());
  // The cancelling action, clicked, ends it as Escape does.
  asked.dialog->cancelButton()->click();
  ASSERT_TRUE(asked.ended());
  EXPECT_EQ(*asked.answer, std::nullopt);
}

}  // namespace
}  // namespace corvanta
