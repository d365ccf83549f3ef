#pragma once

// A copy of the stand-in for Windows' "reg" tool (support/fake_reg.cc) in a temporary folder of
// its own, with the value it keeps and the calls it received. Copied under another name it stands
// in for another system program whose calls are only recorded (reg's texts answer them).

#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace corvanta::test {

class FakeReg {
public:
  explicit FakeReg(const QString& name = QStringLiteral("reg.exe")) : m_name(name) {
    if (m_folder.isValid()) {
      QFile::copy(QStringLiteral(CORVANTA_FAKE_REG_PATH), program());
    }
  }

  // The program to run in place of the system's; isReady() is false when it could not be set up.
  QString program() const { return QDir::toNativeSeparators(m_folder.filePath(m_name)); }
  bool isReady() const { return QFile::exists(program()); }

  // The arguments of each call so far, in order.
  QList<QStringList> calls() const {
    QList<QStringList> calls;
    for (const QByteArray& line : readFile(m_folder.filePath("calls.jsonl")).split('\n')) {
      if (!line.isEmpty()) {
        QStringList arguments;
        for (const auto& item : QJsonDocument::fromJson(line).array()) {
          arguments.append(item.toString());
        }
        calls.append(arguments);
      }
    }
    return calls;
  }
  void forgetCalls() const { QFile::remove(m_folder.filePath("calls.jsonl")); }

  // The value's data, when it exists.
  std::optional<QString> value() const {
    QFile file(m_folder.filePath("value"));
    if (!file.open(QIODevice::ReadOnly)) {
      return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
  }
  void setValue(const QString& data) const { writeFile(m_folder.filePath("value"), data.toUtf8()); }

  // `command` ("add", "delete", "query") fails from now on, with `error` as its error output.
  void refuse(const QString& command, const QByteArray& error) const {
    writeFile(m_folder.filePath(command + ".refused"), error);
  }
  // The program is gone: it can no longer be started.
  void remove() const { QFile::remove(program()); }

private:
  QString m_name;
  QTemporaryDir m_folder;
};

}  // namespace corvanta::test
