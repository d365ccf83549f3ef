#pragma once

#include <QString>
#include <QStringView>

namespace corvanta {

// How destination paths are formed. The positions are stored and compared: never reorder.
enum class SortMode {
  none = 0,      // directly in the destination folder
  byDate = 1,    // in a folder named after the file's last-modified date
  byFolder = 2,  // in a folder named after the file's extension in upper case
  mirror = 3,    // at the same relative path as under the source folder
};

inline constexpr SortMode allSortModes[] = {SortMode::none, SortMode::byDate, SortMode::byFolder,
                                            SortMode::mirror};

QString storedName(SortMode mode);
SortMode sortModeFromStoredName(QStringView name, SortMode fallback);
// "None", "Date", "File type", "Mirror folders".
QString label(SortMode mode);

}  // namespace corvanta
