#pragma once

#include "ui/dialogs/folder_picker.h"

#include <QPointer>

#include <memory>

namespace corvanta {

class AppSettings;
class SdCardWatcher;

// The folder picker the screens get: it opens the system's picker at the folder last chosen for
// the same purpose (kept in the settings, so across runs), with the removable volumes the card
// watcher sees in its sidebar, and records the folder chosen.
class RememberingFolderPicker final : public FolderPicker {
public:
  RememberingFolderPicker(std::shared_ptr<FolderPicker> picker, AppSettings& settings,
                          const SdCardWatcher& cardWatcher);

  QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent,
                                                   const FolderPickerRequest& request) override;

private:
  std::shared_ptr<FolderPicker> m_picker;
  QPointer<AppSettings> m_settings;
  QPointer<const SdCardWatcher> m_cardWatcher;
};

}  // namespace corvanta
