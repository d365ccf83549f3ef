/*
 * Builds the commands that start an installer with raised rights, through PowerShell or pkexec,
 * and starts a command detached. The builders only return a LaunchCommand, so a caller can still
 * change its program or wrap it before startDetached runs it. Arguments stay separate list
 * entries; only the path inside PowerShell's -Command text needs quoting.
 */
#include "platform/installer/installer.h"

#include "platform/operation_error.h"

#include <QProcess>

#include <algorithm>

namespace corvanta {

QString signatureFailureDescription(const QString& reason) {
  QString description = QStringLiteral("The installer's signature failed verification");
  if (!reason.isEmpty()) {
    description += QStringLiteral(": ") + reason;
  }
  return description;
}

namespace {

bool isPlainPathCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         u == u'\\' || u == u':' || u == u'.' || u == u'_' || u == u'-';
}

// PowerShell also reads the curly quotes U+2018 to U+201B as single quotes, so each of them could
// end a quoted path.
bool isSingleQuote(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\'' || (u >= 0x2018 && u <= 0x201B);
}

}  // namespace

// A doubled quote stands for one within PowerShell's single quotes: C:\it's.exe becomes
// 'C:\it''s.exe'. An empty path becomes '', which keeps the parameter's value present.
QString quoteIfNeeded(const QString& path) {
  if (!path.isEmpty() && std::all_of(path.begin(), path.end(), isPlainPathCharacter)) {
    return path;
  }
  QString quoted;
  quoted.reserve(path.size() + 2);
  quoted += u'\'';
  for (const QChar c : path) {
    quoted += c;
    if (isSingleQuote(c)) {
      quoted += c;
    }
  }
  quoted += u'\'';
  return quoted;
}

LaunchCommand powershellElevatedStart(const QString& installerPath) {
  return {
      QStringLiteral("powershell"),
      {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
       QStringLiteral("-Command"),
       QStringLiteral("Start-Process -FilePath %1 -Verb RunAs").arg(quoteIfNeeded(installerPath))}};
}

bool isDebianPackage(const QString& installerPath) {
  return installerPath.endsWith(QStringLiteral(".deb"), Qt::CaseInsensitive);
}

LaunchCommand pkexecStart(const QString& launcherPath, const QString& installerPath) {
  return {QStringLiteral("pkexec"), {launcherPath, QStringLiteral("--install"), installerPath}};
}

// The wrapped program moves to the front of the arguments: pkexec with a and b becomes the
// launcher with pkexec, a, b.
LaunchCommand throughLauncher(const QString& launcherPath, const LaunchCommand& command) {
  return {launcherPath, QStringList{command.program} + command.arguments};
}

void startDetached(const LaunchCommand& command) {
  QProcess process;
  process.setProgram(command.program);
  process.setArguments(command.arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!process.startDetached()) {
    throw OperationError(
        QStringLiteral("Could not start %1: %2").arg(command.program, process.errorString()));
  }
}

}  // namespace corvanta
