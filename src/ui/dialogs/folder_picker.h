#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace corvanta {

// The folder picker the screens open: one existing folder, or none when the user cancels. The
// application uses the system's dialog; tests answer in its place.
class FolderPicker {
public:
  virtual ~FolderPicker() = default;

  // Opens the picker over `parent` (no title, no initial folder) and completes when it closed.
  virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent) = 0;

  // The system's folder dialog, shown window-modal without a nested event loop.
  static std::shared_ptr<FolderPicker> createDialog();
};

}  // namespace corvanta
