#pragma once

#include <QString>

namespace corvanta::cli {

// "512 B", "1.5 KiB", "23.4 MiB", "2.10 GiB".
QString formatBytes(qint64 bytes);
// "0.42 s", "12.3 s", "4 min 05 s", "1 h 02 min".
QString formatDuration(double seconds);

}  // namespace corvanta::cli
