#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>
#include <memory>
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

// Runs a test in another time zone (a POSIX TZ value such as "JST-9", nine hours ahead of UTC),
// restoring the zone afterwards: the machines that run the tests keep UTC, where a time taken as
// local time and the same time taken as UTC cannot be told apart.
class TimeZone {
public:
  explicit TimeZone(const QByteArray& tz) {
    m_environment = std::make_unique<Environment>();
    m_environment->set("TZ", tz);
    tzset();
  }
  ~TimeZone() {
    m_environment.reset();
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

private:
  // Held apart (GCC 12 for Windows takes an optional one for uninitialized): restored before the
  // zone is read again.
  std::unique_ptr<Environment> m_environment;
};

}  // namespace corvanta::test
