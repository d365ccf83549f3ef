#pragma once

// Runs the built corvanta-cli as a separate program, as a user or a script would.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace corvanta::test {

struct CliOutcome {
  int status = -1;
  QString out;
  QString err;
};

// The program's text as the tests compare it: on Windows its lines end in "\r\n" and its paths
// are written with backslashes, which become "\n" and '/' here. Elsewhere the text stays as it
// is, byte for byte: there a backslash belongs to a name, and the program escapes it.
// A text expected of the program goes through it too where it holds a backslash of its own.
inline QString comparableText(QString text) {
#ifdef Q_OS_WIN
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\\', u'/');
#endif
  return text;
}

// Runs corvanta-cli to its end; `appData`, when given, is its APPDATA.
inline CliOutcome runCli(const QStringList& arguments, const QString& appData = QString()) {
  QProcess process;
  if (!appData.isEmpty()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("APPDATA", appData);
    process.setProcessEnvironment(environment);
  }
  process.start(QStringLiteral(CORVANTA_CLI_PATH), arguments);
  EXPECT_TRUE(process.waitForFinished(120000));
  return {process.exitCode(), comparableText(QString::fromUtf8(process.readAllStandardOutput())),
          comparableText(QString::fromUtf8(process.readAllStandardError()))};
}

// The number on a summary's line "  LABEL   N", if there is one.
inline std::optional<qint64> summaryCount(const QString& summary, const QString& label) {
  const QRegularExpression line(
      QStringLiteral("^  %1 +(\\d+)$").arg(QRegularExpression::escape(label)),
      QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = line.match(summary);
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  return match.captured(1).toLongLong();
}

// The first character of the output that could steer a terminal or split a record: a control
// character other than the line ends, or a byte that was not UTF-8 (decoded as U+FFFD).
inline std::optional<QChar> rawControlIn(const QString& output) {
  for (const QChar c : output) {
    const char16_t unit = c.unicode();
    if ((unit < 0x20 && unit != u'\n') || (unit >= 0x7F && unit <= 0x9F) || unit == 0xFFFD) {
      return c;
    }
  }
  return std::nullopt;
}

// A name that tries it all: a window title, a colour, a forged summary line and a tab.
inline const QString hostileName = QStringLiteral("\x1b]0;pwned\x07\x1b[31m\nCompleted: forged\t");
// The same name as the command line prints it.
inline const QString hostileNameShown =
    QStringLiteral("\\x1b]0;pwned\\x07\\x1b[31m\\x0aCompleted: forged\\x09");

}  // namespace corvanta::test
