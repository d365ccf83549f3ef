/*
 * Gives marked buttons their own accessible interface. Marking stores the role as a property on
 * the button; when Qt asks the factory for an interface, that property tells it which buttons to
 * serve. The interface reads its state from the button and turns press and toggle into clicks.
 */
#include "ui/widgets/button_accessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace corvanta::accessibility {

namespace {

constexpr char roleProperty[] = "corvantaAccessibleRole";

class ClickingButtonAccessible final : public QAccessibleWidget {
public:
  ClickingButtonAccessible(QAbstractButton* button, QAccessible::Role role)
      : QAccessibleWidget(button, role) {}

  QString text(QAccessible::Text t) const override {
    QString text = QAccessibleWidget::text(t);
    // An accessible name set on the widget wins; otherwise the caption serves, without its
    // shortcut marks, so "&Save" reads "Save".
    if (t == QAccessible::Name && text.isEmpty()) {
      text = button()->text().remove(QLatin1Char('&'));
    }
    return text;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // The plain widget interface knows nothing of these button states.
    state.checkable = button()->isCheckable();
    state.checked = button()->isChecked();
    state.pressed = button()->isDown();
    return state;
  }
  QStringList actionNames() const override {
    QStringList names{pressAction()};
    if (button()->isCheckable()) {
      names.append(toggleAction());
    }
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == pressAction() || action == toggleAction()) {
      if (button()->isEnabled()) {
        button()->click();
      }
      // A disabled button swallows the action; the base class is not asked.
      return;
    }
    QAccessibleWidget::doAction(action);
  }

private:
  // The cast holds because the constructor accepts only a QAbstractButton.
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* clickingButtonFactory(const QString&, QObject* object) {
  auto* button = qobject_cast<QAbstractButton*>(object);
  if (button == nullptr) {
    return nullptr;
  }
  const QVariant role = button->property(roleProperty);
  if (!role.isValid()) {
    // Null leaves an unmarked button to Qt's other factories.
    return nullptr;
  }
  return new ClickingButtonAccessible(button, QAccessible::Role(role.toInt()));
}

}  // namespace

void clickOnEveryAction(QAbstractButton* button, QAccessible::Role role) {
  // The static's initialiser runs once, so many buttons share one installed factory.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(clickingButtonFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  // Qt keeps an interface once it has made one, so the role must be set before that.
  button->setProperty(roleProperty, int(role));
}

}  // namespace corvanta::accessibility
