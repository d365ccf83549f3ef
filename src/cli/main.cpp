#include "cli/import_command.h"
#include "cli/watch_command.h"
#include "corvanta_version.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char* const usage =
    "Usage: corvanta-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Imports photos and videos from camera cards or folders.\n"
    "\n"
    "Commands:\n"
    "  import SOURCE DESTINATION [OPTIONS]  copy a folder's files (see import --help)\n"
    "  presets                              list the saved presets\n"
    "  watch                                print camera cards as they are inserted\n"
    "\n"
    "Options:\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

}  // namespace

// In sanitizer builds: OpenSSL keeps per-thread state for the I/O pool's threads, which are still
// alive when the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\n";
}

int main(int argc, char** argv) {
  using namespace corvanta;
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
  if (arguments.first() == QStringLiteral("presets")) {
    return cli::runPresetsCommand(arguments.mid(1));
  }
  if (arguments.first() == QStringLiteral("import")) {
    return cli::runImportCommand(arguments.mid(1));
  }
  if (arguments.first() == QStringLiteral("watch")) {
    return cli::runWatchCommand(arguments.mid(1));
  }
  std::fprintf(stderr, "corvanta-cli: unknown command '%s'\n\n%s", qPrintable(arguments.first()),
               usage);
  return 2;
}
