#include "support/child_process.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Allocations that live as long as the process inside system libraries, which LeakSanitizer would
// report at exit: OpenSSL's per-thread state of the I/O pool's threads, still alive at that point.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\n"
         "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  if (corvanta::test::isChildCommandLine(argc, argv)) {
    return corvanta::test::runChild(argc, argv);
  }
  // With no display (CI, a terminal over ssh), widgets are drawn on Qt's offscreen platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // No test, nor a program a test starts, reads or writes the user's data folder (the command
  // line's imports keep their history there).
  QTemporaryDir dataFolder;
  if (qEnvironmentVariableIsEmpty("APPDATA")) {
    qputenv("APPDATA", dataFolder.path().toUtf8());
  }
  // Nor the user's thumbnail cache (the preview grid keeps thumbnails there).
  QTemporaryDir cacheFolder;
  qputenv("XDG_CACHE_HOME", cacheFolder.path().toUtf8());
  // The program's modules are in the build tree's "modules", not beside the tests.
  if (qEnvironmentVariableIsEmpty("CORVANTA_MODULE_DIR")) {
    qputenv("CORVANTA_MODULE_DIR", CORVANTA_MODULE_DIR);
  }
  ::testing::InitGoogleMock(&argc, argv);
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
#ifdef Q_OS_WIN
  // Under Wine the process's end waits forever, once a test has copied and verified files, in the
  // runtime's detach of the libraries (on a lock of a thread ended by the exit): with every result
  // written, the test program ends without that step.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), UINT(status));
#endif
  return status;
}
