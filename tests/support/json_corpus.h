#pragma once

// The public JSON test suite (JSONTestSuite), which the data-file tests read from outside the
// project: in shared/corpora/json-test-suite beside the project's folder. It is not part of the
// project, so a machine without it skips those tests, and says why.

#include <QDir>
#include <QString>

#include <string>

namespace corvanta::test {

inline QString jsonTestSuiteFolder() {
  return QDir::cleanPath(QStringLiteral(CORVANTA_SOURCE_DIR "/../shared/corpora/json-test-suite"));
}

inline std::string jsonTestSuiteMissing() {
  return "the public JSON test suite is not at " + jsonTestSuiteFolder().toStdString() +
         " (it lies outside the project: see README.md)";
}

}  // namespace corvanta::test
