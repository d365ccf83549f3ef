#pragma once

#include <QByteArray>
#include <QString>

namespace corvanta::cli {

// "512 B", "1.5 KiB", "23.4 MiB", "2.10 GiB".
QString formatBytes(qint64 bytes);
// A measured time: "0.42 s", "12.3 s", "4 min 05 s", "1 h 02 min".
QString formatDuration(double seconds);
// An estimate, in whole units: "14 s", "3 min 05 s", "1 h 05 min".
QString formatTimeLeft(qint64 seconds);
// The line cut to fit in `columns` characters, never splitting a surrogate pair.
QString fitToWidth(const QString& line, qsizetype columns);
// A path as the system spells it: a name that is not valid UTF-8 keeps its own bytes.
QByteArray printablePath(const QString& path);

}  // namespace corvanta::cli
