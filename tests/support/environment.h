/*
 * Each change first records the variable's present state, and the destructor undoes the records
 * from last to first.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

namespace corvanta::test {

// Sets or clears environment variables for one test and restores them afterwards.
class Environment {
public:
  void set(const char* name, const QByteArray& value) {
    remember(name);
    qputenv(name, value);
  }
  void unset(const char* name) {
    remember(name);
    qunsetenv(name);
  }
  ~Environment() {
    // After two sets of an unset variable, to "1" then "2", this puts back "1", then unsets it;
    // oldest first would leave "1".
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second) {
        qputenv(it->first, *it->second);
      } else {
        qunsetenv(it->first);
      }
    }
  }

private:
  void remember(const char* name) {
    m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                   ? std::optional<QByteArray>(qgetenv(name))
                                   : std::nullopt);
  }
  // Keeps the name pointers, not copies, so names must outlive this object, as literals do.
  std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

}  // namespace corvanta::test
