#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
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
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> onIoPool(Work work) {
  using Result = std::invoke_result_t<Work&>;
  using Outcome = detail::PoolOutcome<Result>;
  auto guarded = [work = std::move(work)]() mutable -> Outcome {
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
  QFuture<Outcome> future = QtConcurrent::run(&ioPool(), std::move(guarded));
  Outcome outcome = co_await future;
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  if constexpr (!std::is_void_v<Result>) {
    co_return std::move(*outcome.value);
  }
}

}  // namespace corvanta
