#pragma once

#include <QString>

namespace corvanta {

// How amounts are written for the user, the same in the desktop app and on the command line.
// Sizes are in decimal units (1 kB = 1000 bytes), as cards, drives and file managers give them:
// a "64 GB" card reads "64 GB", not "59.6 GiB".
namespace amount_text {

// "512 B", "1.5 kB", "84 MB", "945 MB", "3.9 GB", "64 GB": one decimal below 100 of a unit,
// none at or above it, and none where it would be ".0".
QString size(qint64 bytes);
// "84 MB/s"; empty for a speed that is not above 0.
QString speed(double bytesPerSecond);
// An estimate, in whole units: "14 s", "3 min 05 s", "1 h 05 min".
QString timeLeft(qint64 seconds);

}  // namespace amount_text
}  // namespace corvanta
