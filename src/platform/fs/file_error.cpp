/*
 * Turns a failed operation into an exception whose parts stay readable one by one beside the
 * finished text.
 */
#include "platform/fs/file_error.h"

namespace corvanta {

namespace {
std::string describe(const QString& operation, const QString& path, const QString& systemMessage) {
  // Filling all places in one call leaves a "%3" inside a path untouched. Example: "Rename failed,
  // path = 'a.txt' (Permission denied)".
  return QStringLiteral("%1 failed, path = '%2' (%3)")
      .arg(operation, path, systemMessage)
      .toStdString();
}
}  // namespace

FileError::FileError(const QString& operation, const QString& path, const QString& systemMessage)
    : std::runtime_error(describe(operation, path, systemMessage)),
      m_operation(operation),
      m_path(path),
      m_systemMessage(systemMessage) {}

FileError::FileError(const QString& operation, const QString& path, std::error_code code)
    : FileError(operation, path, QString::fromStdString(code.message())) {}

}  // namespace corvanta
