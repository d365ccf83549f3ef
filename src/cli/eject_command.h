#pragma once

#include <QStringList>

namespace corvanta::cli {

extern const char* const ejectUsage;

// Runs `corvanta-cli eject SOURCE`; returns the exit status: 0 ejected, 1 not ejected (in use by
// an import, busy, or refused: the reason on standard error), 2 bad usage.
int runEjectCommand(const QStringList& arguments);

}  // namespace corvanta::cli
