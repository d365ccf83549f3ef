#include "services/transfer/verify_batch.h"

#include "platform/fs/file_ops.h"

namespace corvanta {

bool VerifyBatch::verifySome(const ChunkedCopy::Budget& budget) {
  if (budget.stopRequested()) {
    return m_outcomes.size() == m_files.size();
  }
  if (!m_flushed) {
    QStringList copies;
    for (const File& file : std::as_const(m_files)) {
      copies += file.copies;
    }
    file_ops::flushToDevice(copies);
    m_flushed = true;
  }
  for (bool first = true; m_outcomes.size() < m_files.size(); first = false) {
    if (budget.stopRequested() || (!first && budget.timeUp())) {
      break;
    }
    m_outcomes.append(verify(m_files[m_outcomes.size()]));
  }
  return m_outcomes.size() == m_files.size();
}

VerifyBatch::Outcome VerifyBatch::verify(const File& file) {
  Outcome outcome;
  qsizetype at = -1;  // where a failure comes from
  try {
    // The lengths first: a copy of another length is told apart without reading a byte.
    for (at = 0; at < file.copies.size(); ++at) {
      if (file_ops::fileLength(file.copies[at]) != file_ops::fileLength(file.source)) {
        outcome.differing = at;
        outcome.lengthDiffers = true;
        return outcome;
      }
    }
    at = -1;
    const QString digest = file_ops::sha256OfFile(file.source);
    for (at = 0; at < file.copies.size(); ++at) {
      if (file_ops::sha256OfFlushedFile(file.copies[at]) != digest) {
        outcome.differing = at;
        return outcome;
      }
    }
    outcome.digest = digest;
  } catch (...) {
    outcome.error = std::current_exception();
    outcome.failedCopy = at;
  }
  return outcome;
}

}  // namespace corvanta
