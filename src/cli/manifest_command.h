#pragma once

#include <QStringList>

namespace corvanta::cli {

extern const char* const manifestUsage;

// Runs `corvanta-cli manifest verify FOLDER`; returns the exit status: 0 every listed file intact
// and none new, 1 a file changed, missing or new (or no hash lists, or they cannot be read),
// 2 bad usage.
int runManifestCommand(const QStringList& arguments);

}  // namespace corvanta::cli
