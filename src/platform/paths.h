#pragma once

#include <QString>

namespace corvanta {

// How paths are spelled. Windows paths use "\" and every "/" in an input becomes "\"; POSIX paths
// use "/" as the one separator, and "\" is an ordinary character of file names there.
enum class PathStyle { windows, posix };

#ifdef Q_OS_WIN
inline constexpr PathStyle nativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::posix;
#endif

// The separator of a style: "\" for Windows, "/" for POSIX.
QChar pathSeparator(PathStyle style = nativePathStyle);

// The input with the style's separators: on Windows every "/" becomes "\"; unchanged on POSIX.
QString toStyleSeparators(const QString& path, PathStyle style = nativePathStyle);

// The folder and the name joined: a separator is appended to the folder when it does not end with
// one, then the name follows unchanged. An empty folder gives a separator and the name; nothing is
// trimmed, collapsed or checked for existence.
QString joinPath(const QString& folder, const QString& name, PathStyle style = nativePathStyle);

// The text before the last separator; empty when there is none or the only one is the first
// character. C:\a\b.jpg gives C:\a, and C:\b.jpg gives C: (no trailing separator).
QString dirname(const QString& path, PathStyle style = nativePathStyle);

// The text after the last separator, or the whole (converted) path when there is none.
QString basename(const QString& path, PathStyle style = nativePathStyle);

// Of the basename, the text from its last "." on, dot included; empty when the name has no ".".
// ".hidden" is all extension.
QString extension(const QString& path, PathStyle style = nativePathStyle);

// Of the basename, the text before its last "."; the whole name when it has no ".".
QString basenameWithoutExt(const QString& path, PathStyle style = nativePathStyle);

// The path relative to the source folder: when the path starts with the folder (case-sensitive),
// the folder is cut off the front together with one separator that follows it; otherwise the
// basename of the path. Windows style compares with "/" and gives "\".
QString relativePath(const QString& path, const QString& sourceFolder,
                     PathStyle style = nativePathStyle);

}  // namespace corvanta
