#include "ui/dialogs/confirmation.h"

#include "support/wait.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace corvanta {
namespace {

using test::waitUntil;

// The application's own message box, answered by pressing its buttons, or left open while the
// window it belongs to goes away.
TEST(MessageBoxConfirmationTest, GivesThePressedAnswerAndNoWhenItsWindowGoes) {
  const std::shared_ptr<Confirmation> confirmation = Confirmation::createMessageBox();
  const Confirmation::Request request{QStringLiteral("Clear history?"),
                                      QStringLiteral("Finished transfers are removed."),
                                      QStringLiteral("Clear"), QStringLiteral("Cancel"), true};
  const struct {
    QString press;  // empty: the window is closed and destroyed instead
    bool expected;
  } cases[] = {{QStringLiteral("Clear"), true}, {QStringLiteral("Cancel"), false}, {{}, false}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.press.isEmpty() ? "window destroyed" : qPrintable(entry.press));
    auto window = std::make_unique<QWidget>();
    window->show();
    std::optional<bool> answer;
    auto ask = [&]() -> QCoro::Task<> {
      answer = co_await confirmation->confirm(window.get(), request);
    };
    ask();
    auto* box = window->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(waitUntil([box] { return box->isVisible(); }));
    EXPECT_EQ(box->text(), request.text);
    // A fixed-size dialog of the window, with no maximise button.
    EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(box->minimumSize(), box->maximumSize());
    if (entry.press.isEmpty()) {
      window.reset();
    } else {
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == entry.press) {
          button->click();
        }
      }
    }
    ASSERT_TRUE(waitUntil([&answer] { return answer.has_value(); }));
    EXPECT_EQ(*answer, entry.expected);
  }
}

}  // namespace
}  // namespace corvanta
