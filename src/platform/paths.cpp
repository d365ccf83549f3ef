/*
 * Splits, joins and respells paths as plain strings, without asking the file system. Apart from
 * relativePath, which compares in "/", the functions first convert their input with
 * toStyleSeparators, so a Windows path may mix both slashes. The extension functions build on
 * basename, so a "." in a folder's name does not count.
 */
#include "platform/paths.h"

namespace corvanta {

QChar pathSeparator(PathStyle style) {
  return style == PathStyle::windows ? u'\\' : u'/';
}

QString toStyleSeparators(const QString& path, PathStyle style) {
  if (style == PathStyle::posix) {
    return path;
  }
  QString converted = path;
  converted.replace(u'/', u'\\');
  return converted;
}

QString joinPath(const QString& folder, const QString& name, PathStyle style) {
  const QChar separator = pathSeparator(style);
  QString joined = toStyleSeparators(folder, style);
  if (!joined.endsWith(separator)) {
    joined += separator;
  }
  return joined + toStyleSeparators(name, style);
}

QString dirname(const QString& path, PathStyle style) {
  const QString converted = toStyleSeparators(path, style);
  const qsizetype last = converted.lastIndexOf(pathSeparator(style));
  return last <= 0 ? QString() : converted.left(last);
}

QString basename(const QString& path, PathStyle style) {
  const QString converted = toStyleSeparators(path, style);
  // Without a separator lastIndexOf gives -1, so the cut starts at 0 and keeps everything; a path
  // that ends in one gives an empty name.
  return converted.mid(converted.lastIndexOf(pathSeparator(style)) + 1);
}

QString extension(const QString& path, PathStyle style) {
  const QString name = basename(path, style);
  const qsizetype dot = name.lastIndexOf(u'.');
  // a.tar.gz gives .gz.
  return dot < 0 ? QString() : name.mid(dot);
}

QString basenameWithoutExt(const QString& path, PathStyle style) {
  const QString name = basename(path, style);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

QString relativePath(const QString& path, const QString& sourceFolder, PathStyle style) {
  QString file = path;
  QString folder = sourceFolder;
  if (style == PathStyle::windows) {
    file.replace(u'\\', u'/');
    folder.replace(u'\\', u'/');
  }
  if (!file.startsWith(folder)) {
    return basename(path, style);
  }
  QString rest = file.mid(folder.size());
  // The folder may come with or without its own trailing separator: /a/b and /a/b/ both turn
  // /a/b/c.jpg into c.jpg.
  if (rest.startsWith(u'/')) {
    rest.remove(0, 1);
  }
  return toStyleSeparators(rest, style);
}

}  // namespace corvanta
