// The floor of the import benchmark: the least a copier can do. A recursive walk that copies every
// plain file with copy_file_range, 1 MiB per call, and checks nothing else. Given a second
// destination, it reads each file once, 1 MiB at a time, and writes each chunk to both copies.
//
// Usage: floor-copy SOURCE DESTINATION [SECOND-DESTINATION]

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool copyFileTwice(const std::string& from, const std::string& to, const std::string& second) {
  static char buffer[1 << 20];
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int out2 = ::open(second.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0 && out2 >= 0;
  while (ok) {
    const ssize_t count = ::read(in, buffer, sizeof buffer);
    ok = count >= 0 && ::write(out, buffer, size_t(count)) == count &&
         ::write(out2, buffer, size_t(count)) == count;
    if (count <= 0) {
      break;
    }
  }
  if (!ok) {
    std::perror(from.c_str());
  }
  for (const int fd : {in, out, out2}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  return ok;
}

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

// Copies the tree at `from` to `to`, and to `second` too when it is not empty.
bool copyTree(const std::string& from, const std::string& to, const std::string& second) {
  ::mkdir(to.c_str(), 0755);
  if (!second.empty()) {
    ::mkdir(second.c_str(), 0755);
  }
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
      ok =
          copyTree(from + "/" + name, to + "/" + name, second.empty() ? "" : second + "/" + name) &&
          ok;
    } else if (entry->d_type == DT_REG) {
      ok = (second.empty()
                ? copyFile(from + "/" + name, to + "/" + name)
                : copyFileTwice(from + "/" + name, to + "/" + name, second + "/" + name)) &&
           ok;
    }
  }
  ::closedir(folder);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("Usage: floor-copy SOURCE DESTINATION [SECOND-DESTINATION]\n", stderr);
    return 2;
  }
  return copyTree(argv[1], argv[2], argc == 4 ? argv[3] : "") ? 0 : 1;
}
