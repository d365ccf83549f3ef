// The destination folders of a run: made once, before the first copy, and checked before and
// after each copy, so that a drive unplugged or unmounted mid-job (or a folder removed or
// replaced) fails the job for its side instead of taking copies somewhere else.

#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine_internal.h"

namespace corvanta {

using copy_plan::DestinationRoot;
using copy_plan::RunContext;

QCoro::Task<bool> TransferEngine::prepareRoots(Run& run) {
  const JobPtr job = run.job;
  struct Roots {
    DestinationRoot main;
    DestinationRoot backup;
    std::exception_ptr error;
    bool errorIsBackup = false;
  };
  auto make = [destination = job->destination,
               backup = run.backupJob ? run.backupJob->destination : QString()] {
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

void TransferEngine::checkRootsOf(PlannedFile& planned, const RunContext& context,
                                  const RunContext& backupContext) {
  if (planned.mainTarget >= 0) {
    copy_plan::checkRoot(context.root);
  }
  if (planned.backupTarget >= 0) {
    planned.errorIsBackup = true;
    copy_plan::checkRoot(backupContext.root);
    planned.errorIsBackup = false;
  }
}

QCoro::Task<void> TransferEngine::checkRootsAfterCopy(Run& run, const PlannedFile& planned) {
  auto check = [main = planned.mainTarget >= 0 ? run.context.root : DestinationRoot(),
                backup = planned.backupTarget >= 0 ? run.backupContext.root : DestinationRoot()] {
    try {
      copy_plan::checkRoot(main);
    } catch (...) {
      return std::make_pair(std::current_exception(), false);
    }
    try {
      copy_plan::checkRoot(backup);
    } catch (...) {
      return std::make_pair(std::current_exception(), true);
    }
    return std::make_pair(std::exception_ptr(), false);
  };
  const auto [error, backup] = co_await onIoPool(check);
  if (error) {
    rethrowFromSide(error, backup);
  }
}

}  // namespace corvanta
