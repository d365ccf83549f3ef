#pragma once

#include <QObject>

namespace corvanta {

// Tells a task that awaits a modal dialog that the dialog has ended. Owned jointly by the dialog
// and the awaiting task, so that it outlives a dialog destroyed with its page.
class ModalDialogOutcome final : public QObject {
  Q_OBJECT

Q_SIGNALS:
  void ended();
};

}  // namespace corvanta
