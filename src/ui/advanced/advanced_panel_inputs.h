#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace corvanta {

// What the shell hands, through the home screen, to the advanced panel of the settings sheet:
// each value it shows and the setter behind its control. The shell owns every value.
struct AdvancedPanelInputs {
  bool verifyCopies = false;
  std::function<void(bool)> onVerifyCopiesChanged;
  bool rememberSdPreset = false;
  std::function<void(bool)> onRememberSdPresetChanged;
  bool sdAutoStartNextTime = false;
  std::function<void(bool)> onSdAutoStartNextTimeChanged;
  bool sdImportFullCard = false;
  std::function<void(bool)> onSdImportFullCardChanged;
  std::function<void()> onForgetSdAutomation;
  // The name of the remembered card-import preset; none when unset or no preset has its id.
  std::optional<QString> rememberedPresetName;
  bool launchOnStartup = false;
  std::function<void(bool)> onLaunchOnStartupChanged;
  bool startMinimizedToTray = false;
  std::function<void(bool)> onStartMinimizedToTrayChanged;
  std::function<void()> onShowWelcomeTutorial;
};

}  // namespace corvanta
