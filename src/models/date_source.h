#pragma once

#include <QString>
#include <QStringView>

namespace corvanta {

// Which date names a file's folder in the Date layout. The positions are stored and compared:
// never reorder.
enum class DateSource {
  fileTime = 0,     // the file's last-modified time
  captureTime = 1,  // when the photo or clip was taken, as its own header says
};

inline constexpr DateSource allDateSources[] = {DateSource::fileTime, DateSource::captureTime};

QString storedName(DateSource source);
DateSource dateSourceFromStoredName(QStringView name, DateSource fallback);
// "File time", "Capture time".
QString label(DateSource source);

}  // namespace corvanta
