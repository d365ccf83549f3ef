/*
 * Translates duplicate actions to and from their stored names; the label is derived from the
 * stored name, so changing a name in the table can change both.
 */
#include "models/duplicate_action.h"

#include "models/enum_names.h"

namespace corvanta {

namespace {
constexpr StoredNames<DuplicateAction, 3> names{"skip", "overwrite", "rename"};
}

QString storedName(DuplicateAction action) {
  return storedNameOf(names, action);
}

DuplicateAction duplicateActionFromStoredName(QStringView name, DuplicateAction fallback) {
  return valueOfStoredName(names, name, fallback);
}

QString label(DuplicateAction action) {
  return labelFromStoredName(storedName(action));
}

}  // namespace corvanta
