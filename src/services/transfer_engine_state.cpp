// The state file: coalesced saves of the job list, and the load at start-up.

#include "platform/io_pool.h"
#include "services/transfer_engine_internal.h"
#include "services/transfer_state_codec.h"

#include <QDebug>

namespace corvanta {

namespace {
constexpr int debounceMs = 350;
constexpr int throttleMs = 600;
}  // namespace

void TransferEngine::scheduleSave(bool throttled) {
  if (!m_loaded || m_closing || !m_stateFile) {
    return;
  }
  if (throttled) {
    if (!m_saveTimer.isActive()) {
      m_saveTimer.start(throttleMs);
    }
  } else {
    m_saveTimer.start(debounceMs);  // restarts a pending timer
  }
}

QCoro::Task<void> TransferEngine::saveState() {
  // The jobs are taken now, on the event loop (copies that share their texts, cheap even for
  // thousands); turning them into text runs on the pool with the write, so a long history never
  // holds the loop up. Nothing of the engine is touched after the first suspension: the save may
  // finish after the engine is gone.
  const int sequence = ++m_saveCount;
  QList<JobPtr> snapshot;
  snapshot.reserve(m_jobs.size());
  for (const JobPtr& job : std::as_const(m_jobs)) {
    snapshot.append(std::make_shared<TransferJob>(*job));
  }
  const qint64 now = m_clock->nowMicroseconds();
  DataFile file = *m_stateFile;
  const std::shared_ptr<int> lastHandedOver = m_lastSaveHandedOver;
  auto encode = [snapshot, now] { return transfer_state::encode(snapshot, now); };
  const QByteArray content = co_await onIoPool(encode);
  if (sequence < *lastHandedOver) {
    co_return;  // a later save was ready first: its content is newer
  }
  *lastHandedOver = sequence;
  co_await file.write(content);  // a failed write is logged; the next save writes again
}

QCoro::Task<void> TransferEngine::loadState() {
  using Outcome = transfer_state::Decoded::Outcome;
  m_loading = true;
  const DataFile file = *m_stateFile;
  auto read = [file]() -> QCoro::Task<std::optional<transfer_state::Decoded>> {
    const std::optional<QByteArray> content = co_await file.read();
    if (!content) {
      co_return std::nullopt;
    }
    auto decode = [bytes = *content] { return transfer_state::decode(bytes); };
    co_return co_await onIoPool(decode);
  };
  std::optional<transfer_state::Decoded> decoded;
  try {
    decoded = co_await read();
  } catch (const std::exception& error) {
    decoded = transfer_state::Decoded{Outcome::unreadable, {}, QString::fromUtf8(error.what())};
  }
  m_loading = false;

  bool startRunner = false;
  if (decoded) {
    if (decoded->outcome == Outcome::stopped || decoded->outcome == Outcome::complete) {
      m_jobs.clear();
      for (const TransferJob& job : std::as_const(decoded->jobs)) {
        m_jobs.append(std::make_shared<TransferJob>(job));
      }
    }
    if (decoded->outcome == Outcome::complete) {
      startRunner = true;
    } else {
      // The next save replaces what could not be read: keep a copy of it first.
      qWarning().noquote() << "Could not read" << m_stateFile->path() << ":" << decoded->error;
      m_stateFile->preserveBeforeNextWrite();
    }
  }
  m_loaded = true;
  Q_EMIT changed();
  if (startRunner && !m_closing) {
    ensureRunner();
  }
}

}  // namespace corvanta
