// The call log's writes on Linux: a line goes whole or not at all (a short write on a file
// that may grow no more is cut back off it), a FIFO that takes nothing loses the line without
// a wait; and the text rule every log and diagnostic shares (code page 437 as UTF-8, a control
// byte as '?').
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace
