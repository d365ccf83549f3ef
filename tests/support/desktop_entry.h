#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvanta::test {

// Reads a desktop entry's "Exec" value back into its arguments the way a launcher does: first the
// string escapes (\s \n \t \r \\), then the quoting rules, then "%%" as a literal "%". None when
// the value is malformed (an open quote, a stray escape, a field code).
inline std::optional<QStringList> readExecValue(const QString& value) {
  QString unescaped;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] != u'\\') {
      unescaped += value[i];
      continue;
    }
    if (++i == value.size()) {
      return std::nullopt;
    }
    switch (value[i].unicode()) {
      case u's':
        unescaped += u' ';
        break;
      case u'n':
        unescaped += u'\n';
        break;
      case u't':
        unescaped += u'\t';
        break;
      case u'r':
        unescaped += u'\r';
        break;
      case u'\\':
        unescaped += u'\\';
        break;
      default:
        unescaped += u'\\';
        unescaped += value[i];
    }
  }
  QStringList arguments;
  std::optional<QString> current;
  for (qsizetype i = 0; i < unescaped.size(); ++i) {
    const QChar c = unescaped[i];
    if (c == u' ') {
      if (current) {
        arguments.append(*current);
      }
      current.reset();
    } else if (c == u'"') {
      current = current.value_or(QString());
      for (++i;; ++i) {
        if (i >= unescaped.size()) {
          return std::nullopt;
        }
        if (unescaped[i] == u'"') {
          break;
        }
        if (unescaped[i] == u'\\') {
          if (i + 1 >= unescaped.size() || !QStringView(u"\"`$\\").contains(unescaped[i + 1])) {
            return std::nullopt;
          }
          ++i;
        }
        *current += unescaped[i];
      }
    } else {
      if (QStringView(u"\"'\\><~|&;$*?#()`\t\n").contains(c)) {
        return std::nullopt;  // a reserved character outside quotes
      }
      current = current.value_or(QString()) + c;
    }
  }
  if (current) {
    arguments.append(*current);
  }
  for (QString& argument : arguments) {
    QString plain;
    for (qsizetype i = 0; i < argument.size(); ++i) {
      if (argument[i] == u'%') {
        if (i + 1 >= argument.size() || argument[i + 1] != u'%') {
          return std::nullopt;
        }
        ++i;
      }
      plain += argument[i];
    }
    argument = plain;
  }
  return arguments;
}

// The value of `key` in a desktop entry's text; none when the key is missing.
inline std::optional<QString> desktopEntryValue(const QByteArray& entry, const QString& key) {
  for (const QString& line : QString::fromUtf8(entry).split(u'\n')) {
    if (line.startsWith(key + u'=')) {
      return line.mid(key.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace corvanta::test
