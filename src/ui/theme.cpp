/*
 * Gives the application its dark look from three parts that work together: a palette, a style
 * sheet, and dynamic properties on buttons that the sheet's selectors match. applyDarkTheme()
 * installs the first two for the whole application. makePrimary() and makeOutlined() change
 * nothing visible by themselves: they set the property that brings a button under the sheet's
 * rules.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QLocale>
#include <QPushButton>
#include <QStyleFactory>

#include <utility>

namespace corvanta::theme {

// Opacity runs from 0 (clear) to 1 (solid): white(0.24) has an alpha of about 61 out of 255.
QColor white(qreal opacity) {
  QColor color(Qt::white);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QPalette darkPalette() {
  // The constants go through fromRgba() because it keeps their alpha byte; building a QColor
  // straight from a QRgb ignores it.
  const std::pair<QPalette::ColorRole, QColor> table[] = {
      {QPalette::Window, QColor::fromRgba(pageBackground)},
      {QPalette::WindowText, Qt::white},
      {QPalette::Base, QColor::fromRgba(surface)},
      {QPalette::AlternateBase, QColor::fromRgba(dialogBackground)},
      {QPalette::ToolTipBase, QColor::fromRgba(surface)},
      {QPalette::ToolTipText, Qt::white},
      {QPalette::PlaceholderText, white(hintOpacity)},
      {QPalette::Text, Qt::white},
      {QPalette::Button, QColor::fromRgba(surface)},
      {QPalette::ButtonText, Qt::white},
      {QPalette::BrightText, Qt::white},
      {QPalette::Light, white(0.16)},
      {QPalette::Midlight, white(0.12)},
      {QPalette::Mid, white(dividerOpacity)},
      {QPalette::Dark, QColor::fromRgba(pageBackground)},
      {QPalette::Shadow, Qt::black},
      {QPalette::Highlight, QColor::fromRgba(accentViolet)},
      {QPalette::HighlightedText, Qt::black},
      {QPalette::Link, QColor::fromRgba(skyBlue)},
      {QPalette::LinkVisited, QColor::fromRgba(skyBlue)},
  };
  QPalette palette;
  for (const auto& [role, color] : table) {
    // Without a colour group, setColor() writes the active, inactive and disabled groups alike.
    palette.setColor(role, color);
  }
  // This has to follow the loop above, which would otherwise overwrite the dimmed disabled text
  // with solid white. The 0.38 is also the opacity of disabled outlined and flat buttons in the
  // style sheet.
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, white(0.38));
  }
  return palette;
}

QString styleSheet() {
  // A raw string cannot refer to the constants in theme.h, so their values are repeated here:
  // #7C3AED is accentViolet, #1A1E29 is surface, #12151F is dialogBackground, and the 14px radius
  // of primary buttons is primaryButtonRadius. Change both places together.
  return QStringLiteral(R"(
QPushButton[primary="true"] {
  background: #7C3AED; color: black; border: none; border-radius: 14px; padding: 9px 20px;
  font-weight: 600;
}
QPushButton[primary="true"]:hover { background: #8B5CF6; }
QPushButton[primary="true"]:disabled { background: rgba(124, 58, 237, 0.35); color: rgba(0, 0, 0, 0.6); }
QPushButton[outlined="true"] { background: transparent; color: white; border-radius: 14px;
  border: 1px solid rgba(255, 255, 255, 0.24); padding: 8px 20px; }
QPushButton[outlined="true"]:hover { background: rgba(255, 255, 255, 0.06); }
QPushButton[outlined="true"]:disabled { color: rgba(255, 255, 255, 0.38);
  border-color: rgba(255, 255, 255, 0.12); }
QPushButton[flat="true"] { background: transparent; color: white; border: none; padding: 6px 10px; }
QPushButton[flat="true"]:hover { background: rgba(255, 255, 255, 0.08); border-radius: 8px; }
QPushButton[flat="true"]:disabled { color: rgba(255, 255, 255, 0.38); }
QLineEdit { background: transparent; border: none; padding: 4px 0;
  border-bottom: 1px solid rgba(255, 255, 255, 0.24); }
QLineEdit:focus { border-bottom: 1px solid rgba(255, 255, 255, 0.70); }
QMenu { background: #1A1E29; border: 1px solid rgba(255, 255, 255, 0.10); padding: 4px; }
QMenu::item { padding: 6px 18px; border-radius: 6px; }
QMenu::item:selected { background: rgba(255, 255, 255, 0.10); }
QMenu::separator { height: 1px; background: rgba(255, 255, 255, 0.24); margin: 4px 8px; }
QToolTip { background: #1A1E29; color: white; border: 1px solid rgba(255, 255, 255, 0.10); }
QDialog { background: #12151F; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.18); border-radius: 4px;
  min-height: 28px; }
QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 0.30); }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)");
}

void applyDarkTheme(QApplication& app) {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(darkPalette());
  app.setStyleSheet(styleSheet());
  // The default reaches only QLocale objects that are default-constructed after this call, so it
  // belongs before any code that formats with one.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Qt does not match property selectors again when a property changes later, so mark the button
// before it is first shown, or have the style polish it again.
void makePrimary(QPushButton* button) {
  button->setProperty("primary", true);
}

// The same timing holds as for makePrimary(). The marks are separate properties: setting this one
// does not clear the other.
void makeOutlined(QPushButton* button) {
  button->setProperty("outlined", true);
}

}  // namespace corvanta::theme
