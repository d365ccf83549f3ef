// The shell's side of updates: the prompt and the update folder's cleaning at start-up, and the end
// of the process once an installer has started.
#include "app/app_shell.h"

#include "ui/update/update_prompt.h"

#include <QDebug>

#include <functional>

namespace corvanta {

void AppShell::maybeShowUpdatePrompt() {
  // Not waited for: the start-up goes on while the check runs. What an earlier run left in the
  // update folder goes at every start; the check is only for an ordinary one, not a sign-in start.
  m_updatePrompt->start(this, !m_options.launchedAtStartup);  // not awaited: the user, by a dialog
}

QCoro::Task<void> AppShell::endProcessForInstaller() {
  try {
    if (m_endingForInstaller) {
      co_return;
    }
    m_endingForInstaller = true;
    const std::function<void(int)> endProcess = m_services.endProcess;
    // A running transfer is written as it stands and resumes at the next start, as after any
    // interruption; a settings change of the last moments is not lost.
    co_await shutdown();
    if (endProcess) {
      endProcess(0);
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while ending for the installer:" << error.what();
  } catch (...) {
    qCritical() << "Unhandled error while ending for the installer";
  }
}

}  // namespace corvanta
