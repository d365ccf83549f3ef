#pragma once

#include <QString>

#include <stdexcept>
#include <system_error>

namespace corvanta {

// A failed file-system operation. Its text holds the operation, the path and the operating
// system's own message, which is what the engine's error mapping reads.
class FileError final : public std::runtime_error {
public:
  FileError(const QString& operation, const QString& path, const QString& systemMessage);
  // The message of an errno or Windows error code, as the system words it.
  FileError(const QString& operation, const QString& path, std::error_code code);

  const QString& operation() const { return m_operation; }
  const QString& path() const { return m_path; }
  const QString& systemMessage() const { return m_systemMessage; }

private:
  QString m_operation;
  QString m_path;
  QString m_systemMessage;
};

}  // namespace corvanta
