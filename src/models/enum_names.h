#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>

namespace corvanta {

// The stored names of an enumeration's values, indexed by position.
template <typename Enum, std::size_t Count>
using StoredNames = std::array<const char*, Count>;

template <typename Enum, std::size_t Count>
QString storedNameOf(const StoredNames<Enum, Count>& names, Enum value) {
  return QString::fromLatin1(names.at(static_cast<std::size_t>(value)));
}

// The value whose stored name is `name`, compared exactly; `fallback` when none matches.
template <typename Enum, std::size_t Count>
Enum valueOfStoredName(const StoredNames<Enum, Count>& names, QStringView name, Enum fallback) {
  for (std::size_t i = 0; i < Count; ++i) {
    if (name == QLatin1StringView(names[i])) {
      return static_cast<Enum>(i);
    }
  }
  return fallback;
}

// The interface's label of a stored name: the first letter in upper case and a blank before each
// inner capital ("byDate" gives "By Date").
QString labelFromStoredName(const QString& storedName);

}  // namespace corvanta
