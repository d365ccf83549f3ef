/*
 * Translates date sources to and from their stored names and gives their display labels, from two
 * separate tables, so a label can be reworded without touching what is stored.
 */
#include "models/date_source.h"

#include "models/enum_names.h"

namespace corvanta {

namespace {
constexpr StoredNames<DateSource, 2> names{"fileTime", "captureTime"};
constexpr StoredNames<DateSource, 2> labels{"File time", "Capture time"};
}  // namespace

QString storedName(DateSource source) {
  return storedNameOf(names, source);
}

DateSource dateSourceFromStoredName(QStringView name, DateSource fallback) {
  return valueOfStoredName(names, name, fallback);
}

QString label(DateSource source) {
  return storedNameOf(labels, source);
}

}  // namespace corvanta
