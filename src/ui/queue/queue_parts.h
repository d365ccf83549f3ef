#pragma once

#include "models/transfer_job.h"

#include <QColor>
#include <QFontMetrics>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace corvanta::queue {

// The status accents of the queue's chips and icons (ARGB).
inline constexpr QRgb greenAccent = 0xFF22C55E;
inline constexpr QRgb amberAccent = 0xFFF59E0B;
inline constexpr QRgb lightBlueAccent = 0xFF7DD3FC;
inline constexpr QRgb redAccent = 0xFFEF4444;
inline constexpr QRgb orangeAccent = 0xFFF97316;

// "3/120 files": plain decimal numbers, no digit grouping.
QString filesText(qint64 copied, qint64 total);
// "945 MB", "1.5 GB", "64 GB", "512 B": amount_text::size, the units of the whole program.
QString sizeText(qint64 bytes);
// "1.2 GB of 3.9 GB · 84 MB/s · 31 s left": the bytes done, and for a running job its speed and
// the time left once known; empty before the job's files are listed.
QString amountsText(const TransferJob& job);
// The progress as a whole percentage: clamped to 0..100, halves rounded away from zero.
int percent(double progress);
// The last name of a path ("DCIM" for "/media/card/DCIM/"), or the path itself when it has none.
QString shortName(const QString& path);
// "DCIM → Photos": how a screen reader names the job a control acts on.
QString jobName(const TransferJob& job);
// "Backup: {folder}".
QString backupLabel(const QString& backup);
// A job's destination, and its backup destination when it has one, shortened to fit `width`.
QString destinationsText(const QString& destination, const QString& backup,
                         const QFontMetrics& metrics, int width);

// Gives a widget's text the colour white at `opacity`, or another colour.
void setTextColor(QWidget* widget, const QColor& color);

// The stateless display parts of the queue panel.
QLabel* makeCountPill(QWidget* parent);
QFrame* makeDividerLine(QWidget* parent);
// A single dimmed line of text; `centered` makes it a centred empty state with 18 pixels of space
// above and below.
QLabel* makeEmptyLine(const QString& text, QWidget* parent);
void setCentered(QLabel* line, bool centered);
// A compact rounded text button; the danger style has red text on a faint red ground.
QPushButton* makeSmallButton(const QString& text, bool danger, QWidget* parent);
// A rounded label in a status colour.
void styleStatusChip(QLabel* chip, const QColor& color);

}  // namespace corvanta::queue
