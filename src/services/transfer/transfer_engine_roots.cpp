// The destination folders of a run: made once, before the first copy, and checked before and
// after each copy, so that a drive unplugged or unmounted mid-job (or a folder removed or
// replaced) fails the job for its side instead of taking copies somewhere else.

#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine_internal.h"

namespace corvanta {

using copy_plan::DestinationRoot;

QCoro::Task<bool> TransferEngine::prepareRoots(Run& run) {
  const JobPtr job = run.job;
  struct Roots {
    DestinationRoot main;
    DestinationRoot backup;
    std::exception_ptr error;
    bool errorIsBackup = false;
  };
  auto make = [destination = job->request.destination,
               backup = run.backupJob ? run.backupJob->request.destination : QString()] {
    Roots roots;
    try {
      roots.main = copy_plan::makeRoot(destination);
      if (!backup.isEmpty()) {
        roots.errorIsBackup = true;
        roots.backup = copy_plan::makeRoot(backup);
      }
    } catch (...) {
      roots.error = std::current_exception();
    }
    return roots;
  };
  const Roots roots = co_await onIoPool(make);
  if (roots.error) {
    endFailed(
        run,
        (roots.errorIsBackup ? transfer::backupPrefix : QString()) + userMessageFor(roots.error),
        false);
    co_return false;
  }
  run.context.root = roots.main;
  run.backupContext.root = roots.backup;
  co_return true;
}

void checkRoots(const DestinationRoot& main, const DestinationRoot& backup, bool& isBackup) {
  isBackup = false;
  copy_plan::checkRoot(main);
  isBackup = true;
  copy_plan::checkRoot(backup);
  isBackup = false;
}

QCoro::Task<void> TransferEngine::checkRootsAfterCopy(Run& run) {
  auto check = [main = run.context.root, backup = run.backupContext.root] {
    bool isBackup = false;
    try {
      checkRoots(main, backup, isBackup);
    } catch (...) {
      return std::make_pair(std::current_exception(), isBackup);
    }
    return std::make_pair(std::exception_ptr(), false);
  };
  const auto [error, isBackup] = co_await onIoPool(check);
  if (error) {
    rethrowFromSide(error, isBackup);
  }
}

QCoro::Task<std::optional<QString>> TransferEngine::missingRoot(Run& run) {
  auto check = [main = run.context.root, backup = run.backupContext.root] {
    bool isBackup = false;
    try {
      checkRoots(main, backup, isBackup);
    } catch (const copy_plan::MissingRoot& missing) {
      return std::optional<QString>((isBackup ? transfer::backupPrefix : QString()) +
                                    userMessageFor(missing));
    }
    return std::optional<QString>();
  };
  co_return co_await onIoPool(check);
}

}  // namespace corvanta
