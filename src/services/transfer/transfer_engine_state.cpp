// The state file: coalesced saves of the job list, and the load at start-up.

#include "platform/app_data.h"
#include "platform/fs/io_pool.h"
#include "services/transfer/transfer_engine_internal.h"
#include "services/transfer/transfer_state_codec.h"

#include <QDebug>
#include <QPointer>

namespace corvanta {

namespace {
constexpr int debounceMs = 350;
constexpr int throttleMs = 600;
}  // namespace

QString TransferEngine::stateFilePath() {
  return joinPath(appDataDir(), QStringLiteral("transfer_state.json"));
}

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

void TransferEngine::saveNow() {
  if (!m_loaded || m_closing || !m_stateFile) {
    return;
  }
  m_saveTimer.stop();
  saveState();  // not awaited: savesFinished
}

QCoro::Task<void> TransferEngine::saveState() {
  // The jobs are taken now, on the event loop (copies that share their texts, cheap even for
  // thousands); turning them into text runs on the pool with the write, so a long history never
  // holds the loop up. Nothing of the engine is touched after the first suspension but the count
  // of running saves, and only while the engine lives: the save may finish after it is gone.
  const int sequence = ++m_saveCount;
  ++m_savesRunning;
  const QPointer<TransferEngine> self(this);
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
  // A later save that was ready first holds newer content: this one is dropped. A write handed in
  // while another runs returns at once and the running one writes it, so the count reaches 0 only
  // when the latest content is on disk.
  if (sequence >= *lastHandedOver) {
    *lastHandedOver = sequence;
    co_await file.write(content);  // a failed write is logged; the next save writes again
  }
  if (self && --m_savesRunning == 0) {
    Q_EMIT savesFinished();
  }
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
  Q_EMIT changed(QString());
  if (startRunner && !m_closing) {
    ensureRunner();
  }
}

}  // namespace corvanta
