#pragma once

#include "models/transfer_job.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace corvanta::transfer_state {

// The content of "transfer_state.json": version 3, the local time of the write, and the jobs in
// list order, written compactly with keys in a fixed order.
QByteArray encode(const QList<std::shared_ptr<TransferJob>>& jobs, qint64 nowMicroseconds);

// "2024-03-07T14:05:09.123", with three more digits when the microseconds are not zero.
QString localTimestamp(qint64 microsecondsSinceEpoch);

struct Decoded {
  enum class Outcome {
    unreadable,   // not JSON: the engine keeps its list
    notAJobList,  // not an object, or "jobs" not an array: the engine keeps its list
    stopped,      // a job object held a value of the wrong type: `jobs` holds those before it
    complete,     // every element was read
  };
  Outcome outcome = Outcome::unreadable;
  QList<TransferJob> jobs;  // with running and paused jobs already back to queued
  QString error;            // why reading stopped
};

// Reads the file's content by the reading rules: defaults for missing values, elements that are
// not objects skipped, jobs without id, source or destination dropped.
Decoded decode(const QByteArray& content);

}  // namespace corvanta::transfer_state
