// The shell's side of updates: the prompt at start-up, and the end of the process once an
// installer has started.
#include "app/app_shell.h"

#include "services/transfer/transfer_engine.h"
#include "ui/update/update_prompt.h"

#include <QDeadlineTimer>

#include <qcoro/qcorosignal.h>

#include <chrono>

namespace corvanta {

namespace {
// The longest the pending saves may hold up the end of the process.
constexpr std::chrono::milliseconds pendingSavesWait{3000};
}  // namespace

void AppShell::maybeShowUpdatePrompt() {
  const QPointer<AppShell> self(this);
  const std::function<void()> onInstallerStarted = [self] {
    if (self) {
      self->endProcessForInstaller();
    }
  };
  // Not waited for: the start-up goes on while the check runs.
  UpdatePrompt::maybeShow(this, m_services.updateService, onInstallerStarted);
}

QCoro::Task<void> AppShell::endProcessForInstaller() {
  if (m_endingForInstaller) {
    co_return;
  }
  m_endingForInstaller = true;
  const std::function<void(int)> endProcess = m_services.endProcess;
  // A running transfer is written as it stands and resumes at the next start, as after any
  // interruption; a settings change of the last moments is not lost.
  const QPointer<TransferEngine> engine(&m_engine);
  const QPointer<AppSettings> settings(m_settings);
  engine->saveNow();
  const QDeadlineTimer deadline(pendingSavesWait);
  if (engine && engine->isSaving()) {
    const std::chrono::milliseconds left(deadline.remainingTime());
    co_await qCoro(engine.get(), &TransferEngine::savesFinished, left);
  }
  if (settings && settings->isSaving()) {
    const std::chrono::milliseconds left(deadline.remainingTime());
    co_await qCoro(settings.get(), &AppSettings::savesFinished, left);
  }
  if (endProcess) {
    endProcess(0);
  }
}

}  // namespace corvanta
