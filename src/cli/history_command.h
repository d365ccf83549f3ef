#pragma once

#include <QStringList>

namespace corvanta::cli {

extern const char* const historyUsage;

// Runs `corvanta-cli history [verify DESTINATION]`; returns the exit status: 0 done (every
// checked copy intact), 1 a copy changed or missing (or the history unreadable), 2 bad usage.
int runHistoryCommand(const QStringList& arguments);

}  // namespace corvanta::cli
