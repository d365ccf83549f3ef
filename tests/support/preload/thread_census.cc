// Preloaded into a program under test (LD_PRELOAD, Linux): once the program's main has returned,
// before the exit handlers and the static destructors run, writes the names of the process's
// threads besides its main one, a line each, to the file CORVANTA_THREAD_CENSUS names. A thread
// still running then is one the program left for the C++ runtime's end to meet, where it can hold
// the process up.
//
// Built on its own (its extension keeps it out of the test program): it takes glibc's
// __libc_start_main, which calls main, and hands it a main of its own around the program's.

#include <dirent.h>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Main = int (*)(int, char**, char**);
Main programMain = nullptr;

// Writes the name of each thread of the process but the calling one, a line each.
void listOtherThreads(FILE* out) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    std::fputs("(no thread list)\n", out);
    return;
  }
  const long self = long(syscall(SYS_gettid));
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self) {
      continue;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
    // A thread whose name cannot be read has ended while it was listed.
    char name[64];
    FILE* comm = std::fopen(path, "r");
    const bool named = comm != nullptr && std::fgets(name, sizeof name, comm) != nullptr;
    if (comm != nullptr) {
      std::fclose(comm);
    }
    if (!named) {
      continue;
    }
    std::fputs(name, out);
  }
  closedir(tasks);
}

int countedMain(int argc, char** argv, char** environment) {
  const int status = programMain(argc, argv, environment);
  if (const char* file = std::getenv("CORVANTA_THREAD_CENSUS")) {
    if (FILE* out = std::fopen(file, "w")) {
      listOtherThreads(out);
      std::fclose(out);
    }
  }
  return status;
}

}  // namespace

extern "C" int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*loaderFini)(), void* stackEnd) {
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  programMain = main;
  return start(countedMain, argc, argv, init, fini, loaderFini, stackEnd);
}
