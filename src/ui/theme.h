#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;
class QPushButton;

namespace corvanta::theme {

// The application's colours (ARGB), written once and used by name.
inline constexpr QRgb pageBackground = 0xFF0B0D12;
inline constexpr QRgb pageGradientEnd = 0xFF151822;
inline constexpr QRgb dialogBackground = 0xFF12151F;
inline constexpr QRgb surface = 0xFF1A1E29;  // menus and drop-downs
inline constexpr QRgb accentViolet = 0xFF7C3AED;
inline constexpr QRgb accentCyan = 0xFF06B6D4;
inline constexpr QRgb skyBlue = 0xFF38BDF8;
inline constexpr QRgb selectedGreen = 0xFF22C55E;  // the selected preset's mark
inline constexpr QRgb dangerRed = 0xFFF87171;      // destructive icon buttons

// White at the opacities the theme uses.
QColor white(qreal opacity);

inline constexpr qreal secondaryTextOpacity = 0.70;
inline constexpr qreal tertiaryTextOpacity = 0.60;
inline constexpr qreal dividerOpacity = 0.24;
inline constexpr qreal hintOpacity = 0.54;

// Corner radius of primary buttons.
inline constexpr int primaryButtonRadius = 14;

// The dark palette: one table of role and colour.
QPalette darkPalette();
// What the palette cannot reach: primary and flat buttons, input underlines, menus.
QString styleSheet();

// Fusion style, the palette, the style sheet and the one supported locale (English, US).
void applyDarkTheme(QApplication& app);

// Marks a push button as the primary (raised, violet) button of its surface.
void makePrimary(QPushButton* button);
// Marks a push button as an outlined secondary button.
void makeOutlined(QPushButton* button);

}  // namespace corvanta::theme
