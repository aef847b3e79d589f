// Types keys on an inherited, connected socket and times how long each takes to come back.
//
//   echo_rtt FD COUNT door|bare
//
// The keys are "b" and backspace in turn, so a line editor on the other side goes one
// character forth and back and never fills. A key counts as echoed once what came back since
// it was sent ends with its echo: the key itself, and for backspace from the door its
// erase-in-place (backspace, space, backspace). Prints every round trip in nanoseconds, one a
// line, in the order typed. Exits 1 when an echo does not come within 5 seconds.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kTimeoutMs = 5000;

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Sends key and waits for echo; false on a timeout or a closed line.
bool RoundTrip(int fd, char key, std::string_view echo, int64_t* ns) {
  std::string got;
  int64_t start = NowNs();
  if (write(fd, &key, 1) != 1) return false;
  char buf[512];
  while (!EndsWith(got, echo)) {
    pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, kTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  *ns = NowNs() - start;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string_view(argv[3]) != "door" && std::string_view(argv[3]) != "bare")) {
    std::fprintf(stderr, "usage: echo_rtt FD COUNT door|bare\n");
    return 2;
  }
  const int fd = std::atoi(argv[1]);
  const long count = std::atol(argv[2]);
  const bool door = std::string_view(argv[3]) == "door";
  std::vector<int64_t> times;
  times.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    const bool back = i % 2 == 1;
    const char key = back ? '\b' : 'b';
    const std::string_view echo = back ? (door ? "\b \b" : "\b") : "b";
    int64_t ns = 0;
    if (!RoundTrip(fd, key, echo, &ns)) {
      std::fprintf(stderr, "echo_rtt: no echo of key %ld within %d ms\n", i, kTimeoutMs);
      return 1;
    }
    times.push_back(ns);
  }
  for (int64_t t : times) std::printf("%lld\n", static_cast<long long>(t));
  return 0;
}
