// The destination folders of a run: made once, before the first copy, and checked before and
// after each copy, so that a drive unplugged or unmounted mid-job (or a folder removed or
// replaced) fails the job for its side instead of taking copies somewhere else.

#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine_internal.h"

namespace corvanta {

using copy_plan::DestinationRoot;

QCoro::Task<bool> TransferEngine::prepareRoots(Run& run) {
  struct Roots {
    QList<DestinationRoot> made;
    std::exception_ptr error;
    qsizetype errorSide = 0;
  };
  QStringList folders;
  for (const Side& side : std::as_const(run.sides)) {
    folders.append(side.destination);
  }
  auto make = [folders] {
    Roots roots;
    try {
      for (const QString& folder : folders) {
        roots.errorSide = roots.made.size();
        roots.made.append(copy_plan::makeRoot(folder));
      }
    } catch (...) {
      roots.error = std::current_exception();
    }
    return roots;
  };
  const Roots roots = co_await onIoPool(make);
  if (roots.error) {
    endFailed(run, run.sides[roots.errorSide].messagePrefix() + userMessageFor(roots.error), false);
    co_return false;
  }
  for (qsizetype s = 0; s < run.sides.size(); ++s) {
    run.sides[s].context.root = roots.made[s];
  }
  co_return true;
}

void checkRoots(const QList<DestinationRoot>& roots, qsizetype& failedSide) {
  for (failedSide = 0; failedSide < roots.size(); ++failedSide) {
    copy_plan::checkRoot(roots[failedSide]);
  }
  failedSide = 0;
}

QCoro::Task<void> TransferEngine::checkRootsAfterCopy(Run& run) {
  auto check = [roots = rootsOf(run.sides)] {
    qsizetype failedSide = 0;
    try {
      checkRoots(roots, failedSide);
    } catch (...) {
      return std::make_pair(std::current_exception(), failedSide);
    }
    return std::make_pair(std::exception_ptr(), qsizetype(0));
  };
  const auto [error, failedSide] = co_await onIoPool(check);
  if (error) {
    rethrowFromSide(error, run.sides[failedSide]);
  }
}

QCoro::Task<std::optional<QString>> TransferEngine::missingRoot(Run& run) {
  QStringList prefixes;
  for (const Side& side : std::as_const(run.sides)) {
    prefixes.append(side.messagePrefix());
  }
  auto check = [roots = rootsOf(run.sides), prefixes] {
    qsizetype failedSide = 0;
    try {
      checkRoots(roots, failedSide);
    } catch (const copy_plan::MissingRoot& missing) {
      return std::optional<QString>(prefixes[failedSide] + userMessageFor(missing));
    }
    return std::optional<QString>();
  };
  co_return co_await onIoPool(check);
}

}  // namespace corvanta
