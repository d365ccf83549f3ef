#include "cli/watch_command.h"

#include "cli/interrupts.h"
#include "services/sd_card_watcher.h"

#include <QCoreApplication>

#include <cstdio>

namespace corvanta::cli {

int runWatchCommand(const QStringList& arguments) {
  if (!arguments.isEmpty()) {
    std::fprintf(stderr, "corvanta-cli watch: takes no arguments\n");
    return 2;
  }
  Interrupts interrupts;
  QObject::connect(&interrupts, &Interrupts::interrupted, QCoreApplication::instance(),
                   &QCoreApplication::quit);

  SdCardWatcher watcher;
  QObject::connect(&watcher, &SdCardWatcher::primed, &watcher, [] {
    std::fputs("Watching for camera cards; press Ctrl-C to stop.\n", stderr);
  });
  watcher.start([](const DetectedCard& card) {
    std::printf("%s\t%s\n", qPrintable(card.label), qPrintable(card.rootPath));
    std::fflush(stdout);
  });
  const int status = QCoreApplication::exec();
  watcher.stop();
  return status;
}

}  // namespace corvanta::cli
