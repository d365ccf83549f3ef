#include "app/remembering_folder_picker.h"

#include "services/cards/sd_card_watcher.h"
#include "services/settings/app_settings.h"

#include <exception>

namespace corvanta {

RememberingFolderPicker::RememberingFolderPicker(std::shared_ptr<FolderPicker> picker,
                                                 AppSettings& settings,
                                                 const SdCardWatcher& cardWatcher)
    : m_picker(std::move(picker)), m_settings(&settings), m_cardWatcher(&cardWatcher) {}

QCoro::Task<std::optional<QString>> RememberingFolderPicker::chooseFolder(
    QWidget* parent, const FolderPickerRequest& requestArg) {
  FolderPickerRequest request = requestArg;
  // Copied now: the picker may outlive this object while its dialog is open.
  const std::shared_ptr<FolderPicker> picker = m_picker;
  const QPointer<AppSettings> settings = m_settings;
  if (settings && !request.purpose.isEmpty()) {
    request.startFolder =
        settings->values().lastFolders.value(request.purpose, request.startFolder);
  }
  if (m_cardWatcher) {
    try {
      request.volumes = co_await m_cardWatcher->removableRoots();
    } catch (const std::exception& error) {
      // The picker opens all the same, with the home folder and its places.
      qWarning("Removable volumes not known: %s", error.what());
    }
  }
  const std::optional<QString> folder = co_await picker->chooseFolder(parent, request);
  if (folder && settings && !request.purpose.isEmpty() &&
      settings->values().lastFolders.value(request.purpose) != *folder) {
    AppSettings::Values values = settings->values();
    values.lastFolders.insert(request.purpose, *folder);
    settings->setValues(values);
    // The choice goes on at once; a failed save is retried by the next.
    settings->save();  // not awaited: nobody
  }
  co_return folder;
}

}  // namespace corvanta
