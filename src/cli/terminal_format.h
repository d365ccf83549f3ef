#pragma once

#include <QByteArray>
#include <QString>

namespace corvanta::cli {

// "512 B", "1.5 kB", "23.4 MB", "2 GB": decimal units, as the desktop app shows them.
QString formatBytes(qint64 bytes);
// A measured time: "0.42 s", "12.3 s", "4 min 05 s", "1 h 02 min".
QString formatDuration(double seconds);
// An estimate, in whole units: "14 s", "3 min 05 s", "1 h 05 min".
QString formatTimeLeft(qint64 seconds);
// The line cut to fit in `columns` characters, never splitting a surrogate pair.
QString fitToWidth(const QString& line, qsizetype columns);
// Text that may hold a name (a path, a label, a message naming a file), as UTF-8 that cannot steer
// a terminal nor split a line: each byte of a control character (U+0000 to U+001F, U+007F to
// U+009F) and each byte of the name that is not UTF-8 becomes "\xHH" (lower-case hex: ESC is
// "\x1b", a newline "\x0a", U+009B "\xc2\x9b"), and a backslash becomes "\\" (not on
// Windows, where it separates folders), so that the original bytes can always be read back. A
// lone UTF-16 surrogate (a Windows name) becomes "\uHHHH". Everything else, other languages and
// emoji included, is printed as it is.
QByteArray printableText(const QString& text);
// The same for a path.
QByteArray printablePath(const QString& path);

}  // namespace corvanta::cli
