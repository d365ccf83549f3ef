/*
 * Prints a line on standard output for each card the watcher reports, and runs the event loop
 * until SIGINT or SIGTERM makes it quit. Notices and usage errors go to standard error, so that a
 * script reading the output gets card lines only.
 */
#include "cli/watch_command.h"

#include "cli/interrupts.h"
#include "cli/terminal_format.h"
#include "services/cards/sd_card_watcher.h"

#include <QCoreApplication>

#include <cstdio>

namespace corvanta::cli {

const char* const watchUsage =
    "Usage: corvanta-cli watch\n"
    "\n"
    "Prints a line for every camera card inserted (a new volume with a DCIM, PRIVATE, AVCHD\n"
    "or MP_ROOT folder at its top): its label and its root, separated by a tab. Runs until\n"
    "Ctrl-C or SIGTERM. A control character in either is written \\xHH (a tab \\x09), as\n"
    "import --help says.\n";

int runWatchCommand(const QStringList& arguments) {
  if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
    std::fputs(watchUsage, stdout);
    return 0;
  }
  if (!arguments.isEmpty()) {
    std::fputs("corvanta-cli watch: takes no arguments\nTry 'corvanta-cli watch --help'.\n",
               stderr);
    return 2;
  }
  Interrupts interrupts;
  QObject::connect(&interrupts, &Interrupts::interrupted, QCoreApplication::instance(),
                   &QCoreApplication::quit);

  SdCardWatcher watcher;
  // Connected before start(), so that the notice is not missed if the signal comes early.
  QObject::connect(&watcher, &SdCardWatcher::primed, &watcher, [] {
    std::fputs("Watching for camera cards; press Ctrl-C to stop.\n", stderr);
  });
  watcher.start([](const DetectedCard& card) {
    std::printf("%s\t%s\n", printableText(card.label).constData(),
                printablePath(card.rootPath).constData());
    // Output to a pipe or file is buffered in blocks; without the flush a reader could wait long
    // for a card already found.
    std::fflush(stdout);
  });
  // quit() ends the loop with 0, so stopping with Ctrl-C counts as success.
  const int status = QCoreApplication::exec();
  watcher.stop();
  return status;
}

}  // namespace corvanta::cli
