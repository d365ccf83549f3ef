#include "platform/autostart/sign_in_registration.h"

#include <algorithm>

namespace corvanta::sign_in {

QString runKey() {
  return QStringLiteral(R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)");
}

QString runValueData(const QString& executablePath) {
  return u'"' + executablePath + u'"' + u' ' + QLatin1StringView(startupArgument);
}

QStringList regQueryArguments() {
  return {QStringLiteral("query"), runKey(), QStringLiteral("/v"), QLatin1StringView(valueName)};
}

QStringList regAddArguments(const QString& executablePath) {
  return {QStringLiteral("add"), runKey(),
          QStringLiteral("/v"),  QLatin1StringView(valueName),
          QStringLiteral("/t"),  QStringLiteral("REG_SZ"),
          QStringLiteral("/d"),  runValueData(executablePath),
          QStringLiteral("/f")};
}

QStringList regDeleteArguments() {
  return {QStringLiteral("delete"), runKey(), QStringLiteral("/v"), QLatin1StringView(valueName),
          QStringLiteral("/f")};
}

namespace {

// Characters that make an argument of an "Exec" value need quotes.
bool isReserved(QChar c) {
  return c.unicode() < 0x20 || QStringView(u" \"'\\><~|&;$*?#()`").contains(c);
}

// One argument by the quoting rules of "Exec": in double quotes when it holds a reserved character
// (or is empty), with '"', '`', '$' and '\' escaped by a backslash inside them; a literal '%' is
// written "%%" so that it is not taken for a field code.
QString quoteArgument(const QString& argument) {
  QString quoted;
  const bool needsQuotes =
      argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(), isReserved);
  if (needsQuotes) {
    quoted += u'"';
  }
  for (const QChar c : argument) {
    if (needsQuotes && QStringView(u"\"`$\\").contains(c)) {
      quoted += u'\\';
    }
    quoted += c;
    if (c == u'%') {
      quoted += u'%';
    }
  }
  if (needsQuotes) {
    quoted += u'"';
  }
  return quoted;
}

// A string value of a desktop entry: a backslash is written "\\", and a newline, tab and carriage
// return as "\n", "\t" and "\r", so that the value stays on its one line.
QString escapeStringValue(const QString& value) {
  QString escaped;
  for (const QChar c : value) {
    switch (c.unicode()) {
      case u'\\':
        escaped += QStringLiteral(R"(\\)");
        break;
      case u'\n':
        escaped += QStringLiteral(R"(\n)");
        break;
      case u'\t':
        escaped += QStringLiteral(R"(\t)");
        break;
      case u'\r':
        escaped += QStringLiteral(R"(\r)");
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

QString desktopExecValue(const QStringList& commandLine) {
  QStringList quoted;
  for (const QString& argument : commandLine) {
    quoted.append(quoteArgument(argument));
  }
  return escapeStringValue(quoted.join(u' '));
}

QByteArray autostartEntry(const QString& executablePath) {
  for (const QChar c : executablePath) {
    if (c.unicode() < 0x20 && c != u'\n' && c != u'\t' && c != u'\r') {
      throw RegistrationError("The program's path holds a control character");
    }
  }
  const QString exec = desktopExecValue({executablePath, QString::fromLatin1(startupArgument)});
  const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.5\nName=") +
                        QLatin1StringView(valueName) + QStringLiteral("\nExec=") + exec +
                        QStringLiteral("\nTerminal=false\n");
  return entry.toUtf8();
}

}  // namespace corvanta::sign_in
