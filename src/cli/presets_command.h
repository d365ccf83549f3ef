#pragma once

#include <QStringList>

namespace corvanta::cli {

extern const char* const presetsUsage;

// Runs `corvanta-cli presets`: lists the presets file's presets, the selected one marked. Returns
// the exit status.
int runPresetsCommand(const QStringList& arguments);

}  // namespace corvanta::cli
