// corvanta-installer-launcher PROGRAM [ARGUMENT...]
//
// Runs the program with its arguments, unchanged and without a shell, and waits for it; exits
// with its exit status. The application starts this small process detached to run pkexec on a
// downloaded installer and then ends at once: pkexec refuses to serve a caller whose parent has
// gone, so this process stays alive as pkexec's parent until the installer has finished.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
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
