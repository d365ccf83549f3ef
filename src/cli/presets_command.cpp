/*
 * Reads the presets file once and prints a heading line for each preset, followed by its settings,
 * one to an indented line. Help and stray arguments are dealt with before the file is read.
 * Nothing is written back, and an empty list prints nothing and still returns 0.
 */
#include "cli/presets_command.h"

#include "cli/terminal_format.h"
#include "services/presets/preset_store.h"

#include <cstdio>

namespace corvanta::cli {

const char* const presetsUsage =
    "Usage: corvanta-cli presets\n"
    "\n"
    "Lists the saved presets, the selected one marked with *. The desktop app keeps them in\n"
    "presets.json in its data folder: Corvanta in the folder that APPDATA names, else\n"
    "LOCALAPPDATA, else XDG_CONFIG_HOME (else ~/.config), else the working folder. The\n"
    "command line only reads that file; import --preset takes its settings from it.\n";

namespace {
QString yesNo(bool value) {
  return value ? QStringLiteral("yes") : QStringLiteral("no");
}
}  // namespace

int runPresetsCommand(const QStringList& arguments) {
  if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
    std::fputs(presetsUsage, stdout);
    // The usage text gives only the rule for finding the file; this adds the path it leads to in
    // the current environment.
    std::printf("\nPresets file here: %s\n",
                printablePath(PresetStore::defaultFilePath()).constData());
    return 0;
  }
  if (!arguments.isEmpty()) {
    std::fprintf(stderr,
                 "corvanta-cli presets: unexpected argument '%s'\n"
                 "Try 'corvanta-cli presets --help'.\n",
                 printableText(arguments.first()).constData());
    return 2;
  }
  const PresetStore::Contents contents = PresetStore::readFile(PresetStore::defaultFilePath());
  for (const TransferPreset& preset : contents.presets) {
    // Compared by id, not by name. When the selected id matches no preset, no line gets the star.
    const bool selected = contents.selectedPresetId == preset.id();
    std::printf("%s %s \"%s\"\n", selected ? "*" : " ", printableText(preset.id()).constData(),
                printableText(preset.name()).constData());
    // Pads labels to 20 columns, so that values line up in column 26, and escapes the value, as
    // paths and templates are free text.
    const auto line = [](const char* label, const QString& value) {
      std::printf("    %-20s %s\n", label, printableText(value).constData());
    };
    line("base destination", preset.baseDestinationPath());
    // Left out when there is none; other settings keep their line even when the value is empty, as
    // an empty extension list does.
    if (!preset.backupDestinationPath().isEmpty()) {
      line("backup destination", preset.backupDestinationPath());
    }
    line("subfolder template", preset.destinationSubfolderTemplate());
    line("sort", storedName(preset.sortMode()));
    // The date source is shown only for sorting by date.
    if (preset.sortMode() == SortMode::byDate) {
      line("date from", storedName(preset.dateSource()));
    }
    line("duplicates", storedName(preset.duplicateAction()));
    // Joined for reading: "jpg" and "mov" come out as "jpg, mov".
    line("extensions", preset.includeExtensions().join(QStringLiteral(", ")));
    line("excluded folders", preset.excludeFolders().join(QStringLiteral(", ")));
    line("auto-start", yesNo(preset.autoStart()));
    line("only new files", yesNo(preset.onlyNewFiles()));
    line("safe to format on", QStringLiteral("%1 drive(s)").arg(preset.requiredCopies()));
    line("eject when done", yesNo(preset.ejectWhenDone()));
  }
  return 0;
}

}  // namespace corvanta::cli
