// Where the sysop's text may go, on real descriptors: a socket, a pipe or a terminal that a
// setting names is the caller's line (and so is every other descriptor of the same object),
// a regular file or a directory never is; a socket on standard output or error holds the
// plain text back until the line is known, and an internet socket there is never written.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/sysop/sysop.h"

namespace {

using namespace plat::linux_platform;

// Descriptors the test opened, closed at its end.
class Fds {
 public:
  ~Fds() {
    for (int fd : fds_) close(fd);
  }
  int Keep(int fd) {
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  std::pair<int, int> SocketPair() {
    int sv[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    return {Keep(sv[0]), Keep(sv[1])};
  }
  std::pair<int, int> Pipe() {
    int p[2] = {-1, -1};
    EXPECT_EQ(pipe(p), 0);
    return {Keep(p[0]), Keep(p[1])};
  }
  // The master and the slave of a new pseudo-terminal.
  std::pair<int, int> Pty() {
    int master = -1, slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    return {Keep(master), Keep(slave)};
  }
  int RegularFile() {
    FILE* f = tmpfile();
    EXPECT_NE(f, nullptr);
    const int fd = Keep(dup(fileno(f)));
    fclose(f);
    return fd;
  }
  int Directory() { return Keep(open("/tmp", O_RDONLY | O_DIRECTORY)); }
  // One end of a TCP connection over the loopback.
  int InternetSocket() {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(server, 1), 0);
    EXPECT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int client = Keep(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    Keep(accept(server, nullptr, nullptr));
    close(server);
    return client;
  }

 private:
  std::vector<int> fds_;
};

// No FOSSIL_COM<n> set, and the standard three put back after each test.
class SysopOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 255; ++n) unsetenv(("FOSSIL_COM" + std::to_string(n)).c_str());
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = dup(fd);
  }
  void TearDown() override {
    fflush(stdout);
    fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) {
      dup2(saved_[fd], fd);
      close(saved_[fd]);
    }
    for (int n = 1; n <= 255; ++n) unsetenv(("FOSSIL_COM" + std::to_string(n)).c_str());
  }
  static void Set(int port, const std::string& value) {
    setenv(("FOSSIL_COM" + std::to_string(port)).c_str(), value.c_str(), 1);
  }
  static std::string Fd(int fd) { return "fd:" + std::to_string(fd); }
  // Puts fd on standard output or error (the test's own output is put back at its end).
  static void OnStd(int std_fd, int fd) {
    fflush(nullptr);
    ASSERT_EQ(dup2(fd, std_fd), std_fd);
  }
  // The text standard error took since OnStd put the read end's pipe there.
  static std::string Drain(int read_fd) {
    std::string out;
    char buf[256];
    fcntl(read_fd, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(read_fd, buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }

  Fds fds_;

 private:
  int saved_[3] = {-1, -1, -1};
};

// What kind of object a setting's descriptor names decides whether it may be the line.
TEST_F(SysopOutTest, ASettingsDescriptorIsTheLineUnlessAFileOrDirectory) {
  struct Case {
    const char* kind;
    std::function<int(Fds&)> open;
    bool line;
  };
  const Case cases[] = {
      {"socket", [](Fds& f) { return f.SocketPair().first; }, true},
      {"pipe", [](Fds& f) { return f.Pipe().second; }, true},
      {"terminal", [](Fds& f) { return f.Pty().second; }, true},
      {"regular file", [](Fds& f) { return f.RegularFile(); }, false},
      {"directory", [](Fds& f) { return f.Directory(); }, false},
  };
  for (const Case& c : cases) {
    const int fd = c.open(fds_);
    Set(1, Fd(fd));
    SysopOutStart();
    EXPECT_EQ(SysopMayBeLine(fd), c.line) << c.kind;
    EXPECT_FALSE(SysopLineDecided()) << c.kind;
  }
}

// The same open object through another descriptor is the line too (a pipe's two ends are one
// pipe); the other end of a socket pair, another pipe, or the terminal's master side is not.
TEST_F(SysopOutTest, TheLineIsTheSameObjectThroughAnyDescriptor) {
  const auto [sock, peer] = fds_.SocketPair();
  const auto [pipe_in, pipe_out] = fds_.Pipe();
  const auto [master, slave] = fds_.Pty();
  const int slave_again = fds_.Keep(open(ttyname(slave), O_RDWR | O_NOCTTY));
  Set(1, Fd(sock));
  Set(2, Fd(pipe_out));
  Set(7, ttyname(slave));  // a device path
  SysopOutStart();
  const int sock_dup = fds_.Keep(dup(sock));
  const int pipe_dup = fds_.Keep(dup(pipe_out));
  EXPECT_TRUE(SysopMayBeLine(sock_dup));
  EXPECT_TRUE(SysopMayBeLine(pipe_dup));
  EXPECT_TRUE(SysopMayBeLine(slave));
  EXPECT_TRUE(SysopMayBeLine(slave_again));
  EXPECT_FALSE(SysopMayBeLine(peer));
  EXPECT_TRUE(SysopMayBeLine(pipe_in));
  EXPECT_FALSE(SysopMayBeLine(fds_.Pipe().second));
  EXPECT_FALSE(SysopMayBeLine(master));
  EXPECT_FALSE(SysopMayBeLine(fds_.Pty().second));
}

// The decision keeps only the line the call uses; a descriptor a drop file names counts only
// before it.
TEST_F(SysopOutTest, TheDecisionNarrowsToTheCallsLine) {
  const int a = fds_.SocketPair().first;
  const int b = fds_.SocketPair().first;
  const int c = fds_.SocketPair().first;
  Set(1, Fd(a));
  Set(2, Fd(b));
  SysopOutStart();
  EXPECT_FALSE(SysopMayBeLine(c));
  SysopMayBeLineToo(c);
  EXPECT_TRUE(SysopMayBeLine(c));
  SysopLineKnown(b, b);
  EXPECT_TRUE(SysopLineDecided());
  EXPECT_FALSE(SysopMayBeLine(a));
  EXPECT_TRUE(SysopMayBeLine(b));
  EXPECT_FALSE(SysopMayBeLine(c));
  SysopMayBeLineToo(a);
  EXPECT_FALSE(SysopMayBeLine(a));
}

// Where the plain console text goes, by what standard output and error are, before and after
// the line is known (here: a socket elsewhere).
TEST_F(SysopOutTest, PlainTextByWhatStandardOutputAndErrorAre) {
  enum Kind { kPipe, kTerminal, kFile, kUnixSocket, kInternetSocket };
  struct Case {
    const char* name;
    Kind out, err;
    int before, after;
  };
  const Case cases[] = {
      {"pipe", kPipe, kPipe, 1, 1},
      {"terminal", kTerminal, kTerminal, 1, 1},
      {"file", kFile, kFile, 1, 1},
      // The journal's socket: it might be a caller's until the line is known.
      {"unix socket on stdout", kUnixSocket, kPipe, kSysopHold, 1},
      {"unix socket on stderr", kPipe, kUnixSocket, kSysopHold, 1},
      // inetd's socket is the caller's whatever the line turns out to be.
      {"internet socket on stdout", kInternetSocket, kPipe, kSysopHold, 2},
      {"internet socket on both", kInternetSocket, kInternetSocket, kSysopHold, -1},
  };
  for (const Case& c : cases) {
    auto open = [&](Kind k) {
      switch (k) {
        case kPipe:
          return fds_.Pipe().second;
        case kTerminal:
          return fds_.Pty().second;
        case kFile:
          return fds_.RegularFile();
        case kUnixSocket:
          return fds_.SocketPair().first;
        case kInternetSocket:
          return fds_.InternetSocket();
      }
      return -1;
    };
    const int line = fds_.SocketPair().first;
    Set(1, Fd(line));
    OnStd(STDOUT_FILENO, open(c.out));
    OnStd(STDERR_FILENO, open(c.err));
    SysopOutStart();
    EXPECT_EQ(SysopPlainFd(), c.before) << c.name;
    SysopLineKnown(line, line);
    EXPECT_EQ(SysopPlainFd(), c.after) << c.name;
  }
}

// The line on standard input and output: the plain text waits for the decision, then goes to
// standard error, never to the line; once no line is used, standard output is free again.
TEST_F(SysopOutTest, TheLineOnStandardInputAndOutput) {
  const int line = fds_.SocketPair().first;
  const int err = fds_.Pipe().second;
  OnStd(STDIN_FILENO, line);
  OnStd(STDOUT_FILENO, line);
  OnStd(STDERR_FILENO, err);
  Set(1, "stdio");
  SysopOutStart();
  EXPECT_EQ(SysopPlainFd(), kSysopHold);
  SysopLineKnown(STDIN_FILENO, STDOUT_FILENO);
  EXPECT_EQ(SysopPlainFd(), STDERR_FILENO);

  SysopOutStart();
  SysopLineKnown(-1, -1);  // a local call
  EXPECT_EQ(SysopPlainFd(), STDOUT_FILENO);
}

// A diagnostic while standard error may still be the line is held, not lost: it is written
// once at the end, after the decision, with the report; never when standard error is the line.
TEST_F(SysopOutTest, DiagnosticsHeldForTheEndAndNeverOnTheLine) {
  const auto [err_read, err_write] = fds_.Pipe();
  OnStd(STDERR_FILENO, err_write);
  Set(3, Fd(STDERR_FILENO));
  SysopOutStart();
  SysopDiagnosticOp("first \x1b[2J");
  SysopDiagnosticOp("first \x1b[2J");  // the same line once
  EXPECT_EQ(Drain(err_read), "");
  SysopLineKnown(-1, -1);
  SysopWriteAtExit("Runtime error 2 at 0000:0000.");
  EXPECT_EQ(Drain(err_read), "first ?[2J\nRuntime error 2 at 0000:0000.\n");

  SysopOutStart();
  SysopLineKnown(STDERR_FILENO, STDERR_FILENO);
  SysopDiagnosticOp("to nobody");
  SysopWriteAtExit("the report");
  EXPECT_EQ(Drain(err_read), "");
}

}  // namespace
