// The floor of what a scan of a file costs: open it, read() it from start to end in blocks of
// one size into one buffer, close it; nothing else is done with the bytes.
//
//   plain_read FILE
//
// Reads block sizes in bytes from standard input, one a line; for each, reads FILE whole once
// in blocks of that size and prints the time it took in nanoseconds and the bytes read, then
// waits for the next line (so a driver can put the reads between the rounds of another
// measurement in one warm process). Exits 0 at the end of the input, 1 when FILE cannot be
// opened or read.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Bytes read, or -1 on a failure.
int64_t ReadWhole(const char* path, std::vector<char>& block) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int64_t total = 0;
  for (;;) {
    ssize_t n = read(fd, block.data(), block.size());
    if (n < 0) {
      total = -1;
      break;
    }
    if (n == 0) break;
    total += n;
  }
  close(fd);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plain_read FILE  (block sizes on standard input)\n");
    return 2;
  }
  std::vector<char> block;
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    const long size = std::strtol(line, nullptr, 10);
    if (size <= 0) {
      std::fprintf(stderr, "plain_read: bad block size %s", line);
      return 2;
    }
    block.resize(static_cast<size_t>(size));
    const int64_t start = NowNs();
    const int64_t got = ReadWhole(argv[1], block);
    const int64_t ns = NowNs() - start;
    if (got < 0) {
      std::perror(argv[1]);
      return 1;
    }
    std::printf("%lld %lld\n", static_cast<long long>(ns), static_cast<long long>(got));
    std::fflush(stdout);
  }
  return 0;
}
