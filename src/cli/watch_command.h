#pragma once

#include <QStringList>

namespace corvanta::cli {

extern const char* const watchUsage;

// `corvanta-cli watch`: prints one line per camera card as it is inserted ("Card detected on ..."
// and the card's root, separated by a tab) until Ctrl-C or SIGTERM. Returns the exit status.
int runWatchCommand(const QStringList& arguments);

}  // namespace corvanta::cli
