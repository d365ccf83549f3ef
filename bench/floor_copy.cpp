// The floor of the import benchmark: the least a copier can do. A recursive walk that copies every
// plain file with copy_file_range, 1 MiB per call, and checks nothing else.
//
// Usage: floor-copy SOURCE DESTINATION

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool copyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  while (ok) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0);
    ok = moved >= 0;
    if (moved <= 0) {
      break;
    }
  }
  if (!ok) {
    std::perror(from.c_str());
  }
  if (in >= 0) {
    ::close(in);
  }
  if (out >= 0) {
    ::close(out);
  }
  return ok;
}

bool copyTree(const std::string& from, const std::string& to) {
  ::mkdir(to.c_str(), 0755);
  DIR* folder = ::opendir(from.c_str());
  if (!folder) {
    std::perror(from.c_str());
    return false;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    if (entry->d_type == DT_DIR) {
      ok = copyTree(from + "/" + name, to + "/" + name) && ok;
    } else if (entry->d_type == DT_REG) {
      ok = copyFile(from + "/" + name, to + "/" + name) && ok;
    }
  }
  ::closedir(folder);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: floor-copy SOURCE DESTINATION\n", stderr);
    return 2;
  }
  return copyTree(argv[1], argv[2]) ? 0 : 1;
}
