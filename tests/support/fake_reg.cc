// A stand-in for Windows' "reg" tool, for the tests of the sign-in registration. It keeps one
// registry value as the file "value" in its own folder and answers "query", "add … /d DATA" and
// "delete" as reg does: its texts, exit code 0 on success and 1 on an error. Every call's
// arguments are appended to "calls.jsonl" in that folder, one JSON array a line. A file
// "COMMAND.refused" there makes that command fail with the file's text as its error output.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cstdio>

namespace {

void print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit() + "\r\n";
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

bool append(const QString& path, const QByteArray& line) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line + '\n') > 0;
}

const char notFound[] = "ERROR: The system was unable to find the specified registry key or value.";
const char done[] = "The operation completed successfully.";

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  const QDir folder(QCoreApplication::applicationDirPath());
  if (!append(
          folder.filePath("calls.jsonl"),
          QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact))) {
    print(stderr, QStringLiteral("ERROR: the calls could not be recorded"));
    return 1;
  }
  const QString command = arguments.value(0);
  QFile refused(folder.filePath(command + QStringLiteral(".refused")));
  if (refused.open(QIODevice::ReadOnly)) {
    print(stderr, QString::fromUtf8(refused.readAll()));
    return 1;
  }
  QFile value(folder.filePath(QStringLiteral("value")));
  if (command == QLatin1String("query") && arguments.size() == 4) {
    if (!value.open(QIODevice::ReadOnly)) {
      print(stderr, QString::fromLatin1(notFound));
      return 1;
    }
    print(stdout, QString());
    print(stdout, arguments[1]);
    print(stdout, QStringLiteral("    %1    REG_SZ    %2")
                      .arg(arguments[3], QString::fromUtf8(value.readAll())));
    print(stdout, QString());
    return 0;
  }
  if (command == QLatin1String("add") && arguments.contains(QLatin1String("/d"))) {
    const qsizetype data = arguments.indexOf(QLatin1String("/d")) + 1;
    if (data >= arguments.size() || !value.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        value.write(arguments[data].toUtf8()) < 0) {
      print(stderr, QStringLiteral("ERROR: Invalid syntax."));
      return 1;
    }
    print(stdout, QString::fromLatin1(done));
    return 0;
  }
  if (command == QLatin1String("delete")) {
    if (!value.exists()) {
      print(stderr, QString::fromLatin1(notFound));
      return 1;
    }
    value.remove();
    print(stdout, QString::fromLatin1(done));
    return 0;
  }
  print(stderr, QStringLiteral("ERROR: Invalid syntax."));
  return 1;
}
