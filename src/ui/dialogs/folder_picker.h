#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace corvanta {

// The purposes the screens open the picker for.
namespace folder_purpose {
inline constexpr char source[] = "source";
inline constexpr char destination[] = "destination";
inline constexpr char presetBase[] = "presetBase";
inline constexpr char presetBackup[] = "presetBackup";
}  // namespace folder_purpose

// What the folder picker is opened for, and what it offers.
struct FolderPickerRequest {
  // What the folder is for ("source", "destination", "presetBase"): the shell remembers the last
  // folder chosen for each.
  QString purpose;
  // Where the picker opens; empty for its own choice.
  QString startFolder;
  // The mounted removable volumes, listed in the sidebar after the home, Pictures and Videos
  // folders.
  QStringList volumes;
};

// The folder picker the screens open: one existing folder, or none when the user cancels. The
// application uses the system's dialog; tests answer in its place. A folder typed that does not
// exist is refused with a message, or, for a folder that imports go into, made (with its parents)
// once the user agrees.
class FolderPicker {
public:
  virtual ~FolderPicker() = default;

  // Opens the picker over `parent` (no title) and completes when it closed.
  virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent,
                                                           const FolderPickerRequest& request) = 0;

  // The system's folder dialog, shown window-modal without a nested event loop. Where the desktop
  // has a dialog of its own (through the XDG desktop portal or GTK), Qt shows that one; Qt's own
  // dialog lists the home folder, Pictures, Videos and the request's volumes in its sidebar, wide
  // enough for their whole names (a name too long for a third of the dialog is elided, and shown
  // whole in its tooltip), and asks before it makes a folder typed for a destination.
  static std::shared_ptr<FolderPicker> createDialog();
};

// Whether a typed folder that does not exist yet may be made for the purpose: for the folders
// imports go into (a destination, a preset's base or backup folder), never for a source.
bool mayCreateFolderFor(const QString& purpose);

// The sidebar of Qt's own dialog: the home folder, Pictures, Videos (each once, in that order),
// then the volumes.
QStringList folderPickerSidebar(const QString& home, const QString& pictures, const QString& videos,
                                const QStringList& volumes);

}  // namespace corvanta
