#pragma once

#include <QString>

#include <stdexcept>

namespace corvanta {

// A failed operation whose text is a finished description for the user (network, process and
// signature failures); what() gives it in UTF-8.
class OperationError final : public std::runtime_error {
public:
  explicit OperationError(const QString& description)
      : std::runtime_error(description.toStdString()), m_description(description) {}

  const QString& description() const { return m_description; }

private:
  QString m_description;
};

}  // namespace corvanta
