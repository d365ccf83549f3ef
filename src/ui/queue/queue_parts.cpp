/*
 * Turns a transfer job's numbers and paths into display text, and makes and styles the small
 * widgets of the queue. The fuller texts build on the simpler ones: amountsText on sizeText,
 * jobName on shortName, destinationsText on backupLabel. The make functions hand back a new widget
 * owned by the parent passed in; with a null parent the caller has to delete it. No state is
 * carried from one call to the next, so the functions can be called in any order.
 */
#include "ui/queue/queue_parts.h"

#include "models/amount_text.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace corvanta::queue {

namespace {
constexpr int emptyStateSpace = 18;

// Writes the alpha with two decimals and, whatever the locale, a decimal point, as a style sheet
// needs: opaque red gives "rgba(255, 0, 0, 1.00)".
QString rgba(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 2);
}
}  // namespace

QString filesText(qint64 copied, qint64 total) {
  return QStringLiteral("%1/%2 files").arg(copied).arg(total);
}

QString sizeText(qint64 bytes) {
  return amount_text::size(bytes);
}

QString amountsText(const TransferJob& job) {
  if (job.totalBytes <= 0) {
    return {};  // not listed yet
  }
  QStringList parts{
      QObject::tr("%1 of %2").arg(sizeText(job.copiedBytes), sizeText(job.totalBytes))};
  if (job.status == TransferStatus::running) {
    if (const QString speed = amount_text::speed(job.speedBytesPerSec); !speed.isEmpty()) {
      parts << speed;
    }
    // Tests whether an estimate is present, not its value, so an estimate of 0 seconds is still
    // shown.
    if (job.etaSeconds) {
      parts << QObject::tr("%1 left").arg(amount_text::timeLeft(*job.etaSeconds));
    }
  }
  return parts.join(QStringLiteral(" \u00B7 "));
}

int percent(double progress) {
  // NaN would pass through the clamp unchanged, and converting it to int is undefined. Infinities
  // need no check: the clamp brings them to 0 or 100.
  if (std::isnan(progress)) {
    return 0;
  }
  // 0.996 becomes 99.6 and then 100, so 100 does not prove that a job has finished.
  return static_cast<int>(std::round(std::clamp(progress * 100.0, 0.0, 100.0)));
}

QString shortName(const QString& path) {
  // Splits at both kinds of slash on every platform; static, so the pattern is compiled once.
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  const QStringList parts = path.split(separators, Qt::SkipEmptyParts);
  return parts.isEmpty() ? path : parts.last();
}

QString jobName(const TransferJob& job) {
  return shortName(job.request.source) + QStringLiteral(" \u2192 ") +
         shortName(job.request.destination);
}

QString backupLabel(const QString& backup) {
  return QStringLiteral("Backup: ") + backup;
}

QString destinationsText(const QString& destination, const QString& backup,
                         const QFontMetrics& metrics, int width) {
  if (backup.isEmpty()) {
    return metrics.elidedText(destination, Qt::ElideMiddle, width);
  }
  // Each shortened on its own, so that neither hides the other.
  const QString separator = QStringLiteral("  \u00B7  ");
  const QString backupText = backupLabel(backup);
  // What the separator leaves is shared equally: with a width of 300 and a separator of 20, each
  // text gets at most 140, even if the other needs less. The floor of 0 covers a width smaller
  // than the separator, which is itself never shortened.
  const int half = std::max(0, (width - metrics.horizontalAdvance(separator)) / 2);
  const QString whole = destination + separator + backupText;
  if (metrics.horizontalAdvance(whole) <= width) {
    return whole;
  }
  return metrics.elidedText(destination, Qt::ElideMiddle, half) + separator +
         metrics.elidedText(backupText, Qt::ElideMiddle, half);
}

void setTextColor(QWidget* widget, const QColor& color) {
  // Starts from the widget's own palette, so its other colours stay as they are.
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QLabel* makeCountPill(QWidget* parent) {
  auto* pill = new QLabel(QStringLiteral("0"), parent);
  pill->setAlignment(Qt::AlignCenter);
  pill->setMinimumWidth(24);
  pill->setStyleSheet(
      QStringLiteral("QLabel { background: rgba(255, 255, 255, 0.10); "
                     "border-radius: 9px; padding: 1px 7px; font-weight: 600; }"));
  return pill;
}

QFrame* makeDividerLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("QFrame { background: rgba(255, 255, 255, 0.10); }"));
  return line;
}

QLabel* makeEmptyLine(const QString& text, QWidget* parent) {
  auto* line = new QLabel(text, parent);
  setTextColor(line, theme::white(theme::tertiaryTextOpacity));
  return line;
}

void setCentered(QLabel* line, bool centered) {
  // Both states set alignment and margins in full, so a line can be switched back and forth
  // without keeping the space of its centred state.
  line->setAlignment(centered ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
  const int space = centered ? emptyStateSpace : 0;
  line->setContentsMargins(0, space, 0, space);
}

QPushButton* makeSmallButton(const QString& text, bool danger, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  // The focus rule restores a visible border for keyboard users, since the base rule sets none.
  button->setStyleSheet(
      danger ? QStringLiteral(
                   "QPushButton { color: #F87171; background: rgba(239, 68, 68, 0.12); border: "
                   "none; border-radius: 8px; padding: 4px 12px; font-weight: 600; }"
                   "QPushButton:hover { background: rgba(239, 68, 68, 0.22); }"
                   "QPushButton:focus { border: 1px solid rgba(248, 113, 113, 0.6); }")
             : QStringLiteral(
                   "QPushButton { color: white; background: rgba(255, 255, 255, 0.08); border: "
                   "none; border-radius: 8px; padding: 4px 12px; font-weight: 600; }"
                   "QPushButton:hover { background: rgba(255, 255, 255, 0.16); }"
                   "QPushButton:focus { border: 1px solid rgba(255, 255, 255, 0.5); }"));
  return button;
}

void styleStatusChip(QLabel* chip, const QColor& color) {
  // The ground is the text colour at 16% opacity: amber gives rgba(245, 158, 11, 1.00) on
  // rgba(245, 158, 11, 0.16). A later call replaces the whole style, so a chip can change status.
  QColor ground = color;
  ground.setAlphaF(0.16F);
  chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; "
                                     "padding: 2px 9px; font-weight: 600; }")
                          .arg(rgba(color), rgba(ground)));
}

}  // namespace corvanta::queue
