#pragma once

#include <QString>
#include <QStringView>

namespace corvanta {

// What to do when the destination file of a source file already exists. The positions are stored
// and compared: never reorder.
enum class DuplicateAction {
  skip = 0,       // leave the existing file alone; the source counts as done
  overwrite = 1,  // rewrite the destination from the start
  rename = 2,     // write under the first free name "{base} ({n}){ext}"
};

inline constexpr DuplicateAction allDuplicateActions[] = {
    DuplicateAction::skip, DuplicateAction::overwrite, DuplicateAction::rename};

QString storedName(DuplicateAction action);
DuplicateAction duplicateActionFromStoredName(QStringView name, DuplicateAction fallback);
// "Skip", "Overwrite", "Rename".
QString label(DuplicateAction action);

}  // namespace corvanta
