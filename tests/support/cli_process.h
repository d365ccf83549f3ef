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
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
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

}  // namespace corvanta::test
