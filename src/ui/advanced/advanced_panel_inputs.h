#pragma once

#include <QString>

#include <optional>

namespace corvanta {

// The values that the shell hands, through the home screen, to the advanced panel of the settings
// sheet. The shell owns every value; the panel's controls ask for changes through its signals.
struct AdvancedPanelInputs {
  bool verifyCopies = false;
  bool rememberSdPreset = false;
  bool sdAutoStartNextTime = false;
  bool sdImportFullCard = false;
  // The name of the remembered card-import preset; none when unset or no preset has its id.
  std::optional<QString> rememberedPresetName;
  bool launchOnStartup = false;
  bool startMinimizedToTray = false;
};

}  // namespace corvanta
