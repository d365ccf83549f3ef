// corvanta-installer-launcher PROGRAM [ARGUMENT...]
// corvanta-installer-launcher --install PACKAGE
//
// The first form runs the program with its arguments, unchanged and without a shell, and waits
// for it; exits with its exit status. The application starts this small process detached to run
// `pkexec corvanta-installer-launcher --install PACKAGE` on a downloaded installer and then ends
// at once: pkexec refuses to serve a caller whose parent has gone, so this process stays alive as
// pkexec's parent until the installer has finished.
//
// The second form is what pkexec runs as root: it installs the package only once a copy of it
// that no one but root can change carries the release key's signature (verified_install.h), so
// that a package swapped in the user's folder after the application's own check is refused.

#include "launcher/verified_install.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--install") == 0) {
    if (argc != 3) {
      std::fprintf(stderr, "usage: %s --install PACKAGE\n", argv[0]);
      return corvanta::launcher::installUsageStatus;
    }
    return corvanta::launcher::installVerified(argv[2]);
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n       %s --install PACKAGE\n", argv[0],
                 argv[0]);
    return 2;
  }
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ);
  if (error != 0) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], argv[1], std::strerror(error));
    return 127;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "%s: cannot wait for %s: %s\n", argv[0], argv[1], std::strerror(errno));
      return 1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
