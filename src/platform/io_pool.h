#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvanta {

// The small dedicated pool on which every blocking file-system call runs, so that the event loop
// never waits on a disk.
QThreadPool& ioPool();

namespace detail {
template <typename Result>
struct PoolOutcome {
  std::optional<Result> value;
  std::exception_ptr error;
};
template <>
struct PoolOutcome<void> {
  std::exception_ptr error;
};
}  // namespace detail

// Runs `work` on the I/O pool and resumes the awaiting coroutine on the event loop with its result.
// An exception thrown by `work` is rethrown in the awaiting coroutine. Results must be copyable.
// The coroutine always waits for a later turn of the event loop, even when the work is already
// done: every step gives the loop a turn, and callers never see later steps run before they regain
// control.
//
// `work` is taken by reference and copied here, in the body: a closure passed by value would be a
// temporary of the caller's co_await expression, which GCC 12 destroys twice.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> onIoPool(const Work& work) {
  using Result = std::invoke_result_t<Work&>;
  using Outcome = detail::PoolOutcome<Result>;
  auto guarded = [work = Work(work)]() mutable -> Outcome {
    Outcome outcome;
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
      } else {
        outcome.value.emplace(work());
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  };
  QFutureWatcher<Outcome> watcher;
  // A future that has already finished reports it through a posted event, so nothing is missed
  // between starting the work and waiting for the signal.
  watcher.setFuture(QtConcurrent::run(&ioPool(), std::move(guarded)));
  co_await qCoro(&watcher, &QFutureWatcher<Outcome>::finished);
  Outcome outcome = watcher.result();
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  if constexpr (!std::is_void_v<Result>) {
    co_return std::move(*outcome.value);
  }
}

}  // namespace corvanta
