/*
 * Maps sort modes to stored names and back, and to labels, through two tables indexed by position.
 */
#include "models/sort_mode.h"

#include "models/enum_names.h"

namespace corvanta {

namespace {
constexpr StoredNames<SortMode, 4> names{"none", "byDate", "byFolder", "mirror"};
// Not derived from the stored names: "byFolder" would give "By Folder".
constexpr StoredNames<SortMode, 4> labels{"None", "Date", "File type", "Mirror folders"};
}  // namespace

QString storedName(SortMode mode) {
  return storedNameOf(names, mode);
}

SortMode sortModeFromStoredName(QStringView name, SortMode fallback) {
  return valueOfStoredName(names, name, fallback);
}

QString label(SortMode mode) {
  return storedNameOf(labels, mode);
}

}  // namespace corvanta
