// The call log's writes on Linux: a line goes whole or not at all (a short write on a file
// that may grow no more is cut back off it), a FIFO that takes nothing loses the line without
// a wait; and the text rule every log and diagnostic shares (code page 437 as UTF-8, a control
// byte as '?').
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/cp437.h"
#include "platform/linux/sysop/call_log.h"

namespace {

using plat::linux_platform::AppendOutcome;
using plat::linux_platform::AppendWhole;

std::string Contents(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY);
  char buf[4096];
  for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, n);
  if (fd >= 0) close(fd);
  return out;
}

class AppendWholeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/calllog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/calls.log";
  }
  void TearDown() override {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  int OpenLog() const { return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644); }
  std::string dir, path;
};

TEST_F(AppendWholeTest, ALineThatFitsIsWrittenWhole) {
  const int fd = OpenLog();
  int err = -1;
  EXPECT_EQ(AppendWhole(fd, "first line\n", &err), AppendOutcome::kWhole);
  EXPECT_EQ(AppendWhole(fd, "second line\n", &err), AppendOutcome::kWhole);
  EXPECT_EQ(err, 0);
  close(fd);
  EXPECT_EQ(Contents(path), "first line\nsecond line\n");
}

// The size limit (ulimit -f) takes the head of a line and then nothing: the head is taken
// back off, so the file holds whole lines only.
TEST_F(AppendWholeTest, AShortWriteIsCutBackOffTheFile) {
  const int fd = OpenLog();
  ASSERT_EQ(write(fd, "whole line\n", 11), 11);
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int err = 0;
  const AppendOutcome outcome = AppendWhole(fd, "a line too long for what is left\n", &err);
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &old, nullptr);
  close(fd);
  EXPECT_EQ(outcome, AppendOutcome::kNothing);
  EXPECT_EQ(err, EFBIG);
  EXPECT_EQ(Contents(path), "whole line\n");
}

// A FIFO whose reader stopped: the write returns at once and nothing of the line is left.
TEST_F(AppendWholeTest, AFullFifoTakesNothingAndNeverWaits) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::string fill(4096, 'x');
  while (write(fd, fill.data(), fill.size()) > 0) {
  }
  int err = 0;
  EXPECT_EQ(AppendWhole(fd, "a line\n", &err), AppendOutcome::kNothing);
  EXPECT_EQ(err, EAGAIN);
  close(fd);
  close(reader);
}

TEST(ShownTextTest, Cp437AsUtf8WithControlBytesAsQuestionMarks) {
  EXPECT_EQ(plat::Cp437ShownText("bj\x94rn \x86str\x94m"), "bj\u00f6rn \u00e5str\u00f6m");
  EXPECT_EQ(plat::Cp437ShownText("\x1B]0;x\x07 \x7F\x9B|\xFF"), "?]0;x? ?\u00a2|\u00a0");
  EXPECT_EQ(plat::Cp437ShownText(std::string("a\0b", 3)), "a?b");
}

// The syslog daemon restarted (its socket closed and made anew at the same path): the door's
// next line connects again, once; while no daemon is there, lines are lost and the call log
// goes on (each later line tries again).
TEST_F(AppendWholeTest, SyslogIsConnectedToAgainOnceTheDaemonIsBack) {
  const std::string sock_path = dir + "/log.sock";
  auto daemon = [&] {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  auto received = [](int fd) {
    std::string all;
    char buf[1024];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, n).push_back('|');
    return all;
  };
  setenv("QSCAN_SYSLOG_SOCKET", sock_path.c_str(), 1);
  int fd = daemon();
  EXPECT_TRUE(plat::linux_platform::AppendLog("syslog", "first"));
  EXPECT_NE(received(fd).find("]: first|"), std::string::npos);
  close(fd);
  unlink(sock_path.c_str());
  EXPECT_TRUE(plat::linux_platform::AppendLog("syslog", "lost")) << "the log goes on";
  EXPECT_TRUE(plat::linux_platform::AppendLog("syslog", "lost too"));
  fd = daemon();
  EXPECT_TRUE(plat::linux_platform::AppendLog("syslog", "second"));
  EXPECT_TRUE(plat::linux_platform::AppendLog("syslog", "third"));
  const std::string got = received(fd);
  EXPECT_NE(got.find("]: second|"), std::string::npos) << got;
  EXPECT_NE(got.find("]: third|"), std::string::npos) << got;
  EXPECT_EQ(got.find("lost"), std::string::npos) << got;
  close(fd);
  unlink(sock_path.c_str());
  unsetenv("QSCAN_SYSLOG_SOCKET");
}

}  // namespace
