#pragma once

#include <QStringList>

namespace corvanta::cli {

extern const char* const cardStatusUsage;

// Runs `corvanta-cli card-status SOURCE [--copies N] [--list] [--deep]`; returns the exit
// status: 0 safe to format, 1 not safe (or SOURCE unreadable), 2 bad usage, 3 every file
// verified but on fewer drives than asked for.
int runCardStatusCommand(const QStringList& arguments);

}  // namespace corvanta::cli
