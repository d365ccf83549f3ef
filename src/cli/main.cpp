#include "corvanta_version.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char* const usage =
    "Usage: corvanta-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Imports photos and videos from camera cards or folders.\n"
    "\n"
    "Options:\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral(CORVANTA_APP_NAME));
  QCoreApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));

  const QStringList arguments = QCoreApplication::arguments().mid(1);
  if (arguments.isEmpty() || arguments.first() == QStringLiteral("--help")) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (arguments.first() == QStringLiteral("--version")) {
    std::printf("corvanta-cli %s\n", CORVANTA_VERSION);
    return 0;
  }
  std::fprintf(stderr, "corvanta-cli: unknown command '%s'\n\n%s",
               qPrintable(arguments.first()), usage);
  return 2;
}
