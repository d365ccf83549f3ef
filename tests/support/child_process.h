#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>

namespace corvanta::test {

// Test code that must run in a process of its own: as another user, or as an application that
// ends while what it started goes on. The test program started as "corvanta_tests --child NAME
// ARGUMENT..." runs the function registered under NAME (with a QCoreApplication) instead of the
// tests, and exits with its result.
using ChildMain = int (*)(const QStringList& arguments);

inline std::map<QString, ChildMain>& childMains() {
  static std::map<QString, ChildMain> mains;
  return mains;
}

// Registers a child at namespace scope: `const bool registered = registerChild("name", &run);`.
inline bool registerChild(const QString& name, ChildMain main) {
  childMains()[name] = main;
  return true;
}

// The test program's arguments that run the child `name` with `arguments`.
inline QStringList childArguments(const QString& name, const QStringList& arguments = {}) {
  return QStringList{QStringLiteral("--child"), name} + arguments;
}

// For main(): whether the command line asks for a child.
inline bool isChildCommandLine(int argc, char** argv) {
  return argc >= 3 && QByteArray(argv[1]) == "--child";
}

// For main(), when isChildCommandLine(): runs the child and gives its exit status.
inline int runChild(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  const auto child = childMains().find(arguments.value(2));
  if (child == childMains().end()) {
    std::fprintf(stderr, "no test child is named %s\n", qPrintable(arguments.value(2)));
    return 2;
  }
  return child->second(arguments.mid(3));
}

}  // namespace corvanta::test
