#include "services/chunked_copy.h"

namespace corvanta {

using fileops::FileHandle;

ChunkedCopy::ChunkedCopy(QString source, QString target, qint64 offset)
    : m_source(std::move(source)), m_target(std::move(target)), m_offset(offset) {}

ChunkedCopy::~ChunkedCopy() {
  closeQuietly();
}

qint64 ChunkedCopy::step() {
  try {
    if (!m_in) {
      m_buffer.resize(bufferSize);
      m_in = std::make_unique<FileHandle>(m_source, FileHandle::Mode::read);
      m_out = std::make_unique<FileHandle>(
          m_target, m_offset > 0 ? FileHandle::Mode::append : FileHandle::Mode::truncate);
      if (m_offset > 0) {
        m_in->seek(m_offset);
      }
    }
    // A short read is the end of the source.
    const qint64 count = m_in->readFully(m_buffer.data(), bufferSize);
    m_out->write(m_buffer.constData(), count);
    if (count < bufferSize) {
      closeFiles();
      keepSourceTime();
      m_targetIdentity = fileops::fileIdentity(m_target, fileops::statPath(m_target));
      m_complete = true;
    }
    return count;
  } catch (...) {
    closeQuietly();
    throw;
  }
}

void ChunkedCopy::keepSourceTime() {
  // Best effort: the copy is complete either way. A file owned by another user (a share, a card
  // mounted for another uid) or a file system without settable times refuses it.
  try {
    fileops::setModifiedTimeUs(m_target, fileops::modifiedTimeUs(m_source));
  } catch (const std::exception& error) {
    m_timeError = QString::fromUtf8(error.what());
  }
}

void ChunkedCopy::close() {
  closeFiles();
}

void ChunkedCopy::closeFiles() {
  // The source first, then the target; the first error is the one passed on.
  std::exception_ptr error;
  for (std::unique_ptr<FileHandle>* handle : {&m_in, &m_out}) {
    if (*handle) {
      try {
        (*handle)->close();
      } catch (...) {
        if (!error) {
          error = std::current_exception();
        }
      }
      handle->reset();
    }
  }
  if (error) {
    std::rethrow_exception(error);
  }
}

void ChunkedCopy::closeQuietly() {
  try {
    closeFiles();
  } catch (...) {
  }
}

}  // namespace corvanta
