// One lookup of the last index entry of a board, in a process of its own, for the memory it
// takes.
//
//   lookup_once BOARD_DIR
//
// The lookup runs in a child of this program, forked before anything is read: the child's
// ru_maxrss starts from this small program, not from whatever started it (ru_maxrss carries the
// peak of the process from before its exec). Prints two lines of JSON: the child's (whether
// the user was found, the index size, VmHWM of /proc/self/status before and after the lookup,
// kB), then this program's (the child's ru_maxrss from wait4, kB).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_board.h"

namespace {

long StatusKb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
      kb = std::strtol(line + len + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

int LookUpLast(const char* board_dir) {
  bench::OpenBoard(board_dir);
  uint64_t index_bytes = 0;
  std::string name;
  if (!bench::LastEntry(&index_bytes, &name)) {
    std::fprintf(stderr, "lookup_once: no index entries in %s\n", board_dir);
    return 2;
  }
  long before = StatusKb("VmHWM");
  UserRecord record;
  bool found = false;
  try {
    found = FindUser(ShortString<36>(name), &record);
  } catch (const sim::Exited&) {
    std::fprintf(stderr, "lookup_once: %s\n", sim::ExitReport().c_str());
    return 1;
  }
  long after = StatusKb("VmHWM");
  std::printf(
      "{\"found\": %s, \"entries\": %llu, \"hwm_before_kb\": %ld, \"hwm_after_kb\": %ld, "
      "\"rss_after_kb\": %ld}\n",
      found ? "true" : "false", static_cast<unsigned long long>(index_bytes / kIndexEntrySize),
      before, after, StatusKb("VmRSS"));
  return found ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lookup_once BOARD_DIR\n");
    return 2;
  }
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) {
    std::perror("lookup_once: fork");
    return 2;
  }
  if (child == 0) {
    int code = LookUpLast(argv[1]);
    std::fflush(stdout);
    _exit(code);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("lookup_once: wait4");
    return 2;
  }
  std::printf("{\"ru_maxrss_kb\": %ld}\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
