#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/printers.h"

namespace corvanta::test {

// Writes a file (and its folders) under a test's temporary folder.
inline QString writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
  file.write(content);
  return path;
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether two long runs of bytes are the same; a failure tells their lengths and the first byte
// that differs, not a screenful of both.
inline ::testing::AssertionResult sameBytes(const QByteArray& actual, const QByteArray& expected) {
  const qsizetype common = std::min(actual.size(), expected.size());
  qsizetype at = 0;
  while (at < common && actual[at] == expected[at]) {
    ++at;
  }
  if (at == common && actual.size() == expected.size()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, the first difference at " << at;
}

}  // namespace corvanta::test
