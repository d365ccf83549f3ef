#pragma once

#include <QByteArray>
#include <QString>

namespace corvanta {

// File names on POSIX systems are bytes, not text: an old archive, a network share or a FAT card
// mounted with another code page can hold names that are not valid UTF-8. Paths are carried as
// QString through the whole program, so these two functions convert losslessly: valid UTF-8 is
// decoded as usual, and every byte that is not part of a valid sequence becomes the lone surrogate
// U+DC80..U+DCFF (as Python's "surrogateescape" does), which turns back into the very same byte.
// Such a name shows a replacement character when printed, but every system call sees the original.
QString decodeNativePath(const char* bytes, qsizetype length);
QString decodeNativePath(const QByteArray& bytes);
QByteArray encodeNativePath(const QString& path);

}  // namespace corvanta
