// A node socket reached by what was checked: the very socket file, served by the process that
// served it before; never a link, never a file put in its place.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "codec/watch_names.h"
#include "tests/unit/host/host_fixture.h"
#include "watcher/node_socket.h"

namespace watcher {
namespace {

// A listening socket at path (-1 when it cannot be made); close it to leave a run that ended.
int Listen(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  if (!plat::linux_platform::WatchAddress(path, &a) ||
      bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

ReachStep Reached(NodeSocket* s, std::string* why) {
  Reach r;
  const ReachStep step = ReachStart(&r, s);
  *why = r.why;
  ReachClose(&r);
  return step;
}

TEST(Reach, TheSocketCheckedIsTheSocketConnected) {
  hostfix::TempDir tmp;
  const std::string dir = tmp.path.substr(0, tmp.path.size() - 1);
  NodeSocket s{dir, "node1.sock", geteuid()};
  int listener = Listen(s.Path());
  ASSERT_GE(listener, 0);
  std::string why;
  ASSERT_EQ(Reached(&s, &why), ReachStep::kConnected) << why;
  EXPECT_EQ(s.server, getpid());
  EXPECT_NE(s.ino, 0u);
  EXPECT_EQ(Reached(&s, &why), ReachStep::kConnected) << "the same file, the same server";

  // Another socket in its place (a new run, or a swap) is not the one the list asked.
  const int swapped = Listen(tmp.path + "new.sock");
  ASSERT_GE(swapped, 0);
  ASSERT_EQ(rename((tmp.path + "new.sock").c_str(), s.Path().c_str()), 0);
  close(listener);
  listener = swapped;
  EXPECT_EQ(Reached(&s, &why), ReachStep::kFailed);
  EXPECT_EQ(why, s.Path() + " was replaced since it was asked");
  NodeSocket fresh{dir, "node1.sock", geteuid()};
  EXPECT_EQ(Reached(&fresh, &why), ReachStep::kConnected) << why;
  close(listener);

  // A run that ended, a name that is gone, a link, another user's place.
  EXPECT_EQ(Reached(&fresh, &why), ReachStep::kEnded);
  NodeSocket gone{dir, "node2.sock", geteuid()};
  EXPECT_EQ(Reached(&gone, &why), ReachStep::kEnded);
  const int other = Listen(tmp.path + "node3.sock");
  ASSERT_GE(other, 0);
  ASSERT_EQ(symlink((tmp.path + "node3.sock").c_str(), (tmp.path + "node4.sock").c_str()), 0);
  NodeSocket link{dir, "node4.sock", geteuid()};
  EXPECT_EQ(Reached(&link, &why), ReachStep::kFailed);
  EXPECT_EQ(why, link.Path() + " is not a socket");
  NodeSocket theirs{dir, "node3.sock", geteuid() + 1};
  EXPECT_EQ(Reached(&theirs, &why), ReachStep::kFailed);
  EXPECT_NE(why.find(" belongs to "), std::string::npos) << why;
  close(other);
}

}  // namespace
}  // namespace watcher
