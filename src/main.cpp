// The desktop app `corvanta`: reads the start-up values, keeps to one instance per user, and
// builds the application object with its main window.
#include "app/my_app.h"
#include "app/shell_services.h"
#include "app/single_instance.h"
#include "app/startup_options.h"
#include "corvanta_version.h"

#include <QApplication>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstring>

// In sanitizer builds: system libraries (OpenSSL for the I/O pool's threads, fontconfig) keep
// allocations for the life of the process; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\n"
         "leak:libfontconfig.so\n";
}

namespace {
const char* const helpText =
    "Usage: corvanta [--startup]\n"
    "Imports photos and videos from camera cards, or from any folder, into a destination.\n"
    "\n"
    "  --startup   the launch at sign-in: with \"Start minimized to tray\" on, the window stays\n"
    "              in the tray\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Imports from a terminal or a script: corvanta-cli help.\n";
}  // namespace

int main(int argc, char** argv) {
  using namespace corvanta;
  // Answered before anything starts, so that they need no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(helpText, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("corvanta %s\n", CORVANTA_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral(CORVANTA_APP_NAME));
  QApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));
  // Closing the window hides it; the program ends through "Quit" only.
  QApplication::setQuitOnLastWindowClosed(false);

  const StartupOptions options = StartupOptions::read(QCoreApplication::arguments());

  SingleInstance instance(appSettingsDir());
  if (!instance.acquire()) {
    if (instance.activateRunning()) {
      return 0;
    }
    std::fprintf(stderr, "%s is already running.\n", qPrintable(options.appName));
    return 1;
  }

  MyApp myApp(options, ShellServices::native());
  QObject::connect(&instance, &SingleInstance::activationRequested, &myApp, &MyApp::bringUp);
  // "Quit" runs the ordered shutdown, which ends by destroying the window.
  QObject::connect(myApp.window(), &QObject::destroyed, &app, &QCoreApplication::quit);
  myApp.start();
  const int status = QApplication::exec();
  // A quit from outside (the desktop session ending) did not come through the shutdown: it runs
  // now, before anything is destroyed.
  if (!myApp.isShutDown()) {
    QCoro::waitFor(myApp.shutdown());
  }
  return status;
}
