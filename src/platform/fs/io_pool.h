#pragma once

#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvanta {

// The small dedicated pool on which every blocking file-system call runs, so that the event loop
// never waits on a disk.
QThreadPool& ioPool();

namespace detail {

// Resumes a coroutine from the application's event loop.
void resumeOnEventLoop(std::coroutine_handle<> handle);

// Runs the work on the I/O pool; the awaiting coroutine resumes on the event loop afterwards,
// always on a later turn of the loop, with the work's result or its exception.
template <typename Work>
class PoolAwaiter final {
public:
  using Result = std::invoke_result_t<Work&>;

  explicit PoolAwaiter(const Work& work) : m_work(work) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> handle) {
    ioPool().start([this, handle] {
      try {
        if constexpr (std::is_void_v<Result>) {
          m_work();
        } else {
          m_value.emplace(m_work());
        }
      } catch (...) {
        m_error = std::current_exception();
      }
      resumeOnEventLoop(handle);
    });
  }

  Result await_resume() {
    if (m_error) {
      std::rethrow_exception(m_error);
    }
    if constexpr (!std::is_void_v<Result>) {
      return std::move(*m_value);
    }
  }

private:
  Work m_work;
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> m_value{};
  std::exception_ptr m_error;
};

}  // namespace detail

// Runs `work` (a callable without arguments) on the I/O pool and resumes the awaiting coroutine on
// the event loop with its result; an exception thrown by `work` is rethrown there. The coroutine
// always waits for a later turn of the event loop, so every step gives the loop a turn.
//
// `work` is taken by reference and copied here, in the body: a closure passed by value would be a
// temporary of the caller's co_await expression, which GCC 12 destroys twice.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> onIoPool(const Work& work) {
  detail::PoolAwaiter<Work> awaiter(work);
  if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
    co_await awaiter;
  } else {
    co_return co_await awaiter;
  }
}

}  // namespace corvanta
