#include "cli/card_status_command.h"
#include "cli/eject_command.h"
#include "cli/history_command.h"
#include "cli/import_command.h"
#include "cli/manifest_command.h"
#include "cli/presets_command.h"
#include "cli/terminal_format.h"
#include "cli/watch_command.h"
#include "corvanta_version.h"
#include "platform/fs/native_path.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char* const usage =
    "Usage: corvanta-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Imports photos and videos from camera cards or folders.\n"
    "\n"
    "Commands:\n"
    "  import SOURCE DESTINATION [OPTIONS]  copy a folder's files (see import --help)\n"
    "  presets                              list the saved presets\n"
    "  history [verify DESTINATION]         list the latest imports, or check the\n"
    "                                       verified copies under DESTINATION again\n"
    "  manifest verify FOLDER               check a folder against the hash lists an\n"
    "                                       import --manifest left there\n"
    "  watch                                print camera cards as they are inserted\n"
    "  card-status SOURCE [OPTIONS]         say whether the card may be formatted\n"
    "  eject SOURCE                         eject the card that holds SOURCE\n"
    "  help [COMMAND]                       show this help, or a command's\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help (COMMAND --help: the command's)\n"
    "  --version   show the version\n";

bool isHelp(const QString& argument) {
  return argument == QStringLiteral("--help") || argument == QStringLiteral("-h") ||
         argument == QStringLiteral("help");
}

// The arguments after the program's name. On POSIX systems they are bytes, taken as they are: a
// folder whose name is not valid UTF-8 reaches the engine byte for byte.
QStringList commandLine(int argc, char** argv) {
#ifdef Q_OS_UNIX
  QStringList arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.append(corvanta::decodeNativePath(argv[i], qsizetype(std::strlen(argv[i]))));
  }
  return arguments;
#else
  Q_UNUSED(argc);
  Q_UNUSED(argv);
  return QCoreApplication::arguments().mid(1);
#endif
}

int runCommand(const QStringList& arguments) {
  using namespace corvanta;
  if (arguments.isEmpty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  const QString& command = arguments.first();
  if (command == QStringLiteral("help") && arguments.size() > 1) {
    return runCommand({arguments[1], QStringLiteral("--help")});
  }
  if (isHelp(command)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (command == QStringLiteral("--version")) {
    std::printf("corvanta-cli %s\n", CORVANTA_VERSION);
    return 0;
  }
  if (command == QStringLiteral("presets")) {
    return cli::runPresetsCommand(arguments.mid(1));
  }
  if (command == QStringLiteral("import")) {
    return cli::runImportCommand(arguments.mid(1));
  }
  if (command == QStringLiteral("history")) {
    return cli::runHistoryCommand(arguments.mid(1));
  }
  if (command == QStringLiteral("manifest")) {
    return cli::runManifestCommand(arguments.mid(1));
  }
  if (command == QStringLiteral("watch")) {
    return cli::runWatchCommand(arguments.mid(1));
  }
  if (command == QStringLiteral("card-status")) {
    return cli::runCardStatusCommand(arguments.mid(1));
  }
  if (command == QStringLiteral("eject")) {
    return cli::runEjectCommand(arguments.mid(1));
  }
  std::fprintf(stderr, "corvanta-cli: unknown command '%s'\nTry 'corvanta-cli help'.\n",
               corvanta::cli::printableText(command).constData());
  return 2;
}

// The diagnostics on standard error name files too ("TRANSFER ERROR: ... path"): their names are
// escaped as the summary's are, so that no name steers the terminal or splits a line of a log.
// They are written to standard error here, as Qt formats them: Qt's own handler sends them to the
// debugger's channel on Windows whenever no console is attached, as when a script reads them
// through a pipe or a file.
void escapeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray line =
      qFormatLogMessage(type, context, QString::fromUtf8(corvanta::cli::printableText(message)))
          .toUtf8() +
      '\n';
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
}

}  // namespace

// In sanitizer builds: OpenSSL keeps per-thread state for the I/O pool's threads, which are still
// alive when the process ends, and Qt its own objects for a pool thread just starting when a
// process ends at once (a job that fails at once), and Qt's painting the font caches of the pool
// thread that painted a transfer report. None is a leak of ours. Qt's are named
// by Qt's library rather than by its function: Qt is built without frame pointers, so the report
// of an allocation made inside it often stops at its first frame there, before the function that
// made it. A leak of ours is still reported through the object our own code allocated, and the
// test binary, which runs the same code in one process, keeps the narrow list.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\n"
         "leak:libQt6Core.so\n"
         "leak:libQt6Gui.so\n";
}
// Nor is the list of suppressions used worth a report on standard error at every exit.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

// Whether the command may write a transfer report (import --manifest, or a preset's manifests),
// whose text Qt paints only under a QGuiApplication: one on the offscreen platform, which needs no
// display.
bool paintsReports(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "import") != 0) {
    return false;
  }
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--manifest") == 0 || std::strncmp(argv[i], "--preset", 8) == 0) {
      return true;
    }
  }
  return false;
}

int main(int argc, char** argv) {
  std::unique_ptr<QCoreApplication> app;
  if (paintsReports(argc, argv)) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  qInstallMessageHandler(escapeMessage);
  QCoreApplication::setApplicationName(QStringLiteral(CORVANTA_APP_NAME));
  QCoreApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));
  // The command's history has joined its thread as it went: a thread of it still running when the
  // C++ runtime ends the process could hold the process up for good. The I/O pool's threads are
  // left idle to the pool's own end: told to end here, they would end, on Linux, while OpenSSL's
  // exit handler frees what they hold.
  return runCommand(commandLine(argc, argv));
}
