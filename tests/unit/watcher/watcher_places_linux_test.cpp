// Where the watcher looks for node sockets and what it refuses to trust there.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/base/watch_dir.h"
#include "tests/unit/host/host_fixture.h"
#include "watcher/places.h"
#include "watcher/text.h"

namespace watcher {
namespace {

// Each kind of directory a watcher may come upon, and what it says of it.
TEST(PlaceProblem, OnlyARealDirectoryOfTheUserThatOthersCannotWrite) {
  hostfix::TempDir tmp;
  const uid_t me = geteuid();
  const std::string good = tmp.path + "good", open = tmp.path + "open", file = tmp.path + "file",
                    link = tmp.path + "link", missing = tmp.path + "missing";
  ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  hostfix::WriteFile(file, {'x'});
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  struct Case {
    Place place;
    std::string why;
    bool quiet;
  };
  const Case cases[] = {
      {{good, me}, "", false},
      {{open, me}, open + " may be written by others", false},
      {{file, me}, file + " is not a directory", false},
      {{link, me}, link + " is a symbolic link", false},
      {{missing, me}, missing + ": No such file or directory", true},
      // Another user's place that is ours (root's: not worth a word).
      {{good, me + 1}, good + " belongs to " + UserName(me) + ", not " + UserName(me + 1), me == 0},
  };
  for (const Case& c : cases) {
    bool quiet = !c.quiet;
    EXPECT_EQ(PlaceProblem(c.place, &quiet), c.why) << c.place.dir;
    EXPECT_EQ(quiet, c.quiet) << c.place.dir;
  }
}

TEST(SocketProblem, OnlyASocketOfThePlacesUser) {
  hostfix::TempDir tmp;
  const uid_t me = geteuid();
  const std::string sock = tmp.path + "node1.sock", file = tmp.path + "node2.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  ASSERT_TRUE(plat::linux_platform::WatchAddress(sock, &a));
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  hostfix::WriteFile(file, {'x'});
  EXPECT_EQ(SocketProblem(sock, me), "");
  EXPECT_EQ(SocketProblem(sock, me + 1),
            sock + " belongs to " + UserName(me) + ", not " + UserName(me + 1));
  EXPECT_EQ(SocketProblem(file, me), file + " is not a socket");
  // A server of our own is trusted whatever the place's user.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(PeerProblem(pair[0], sock, me + 1), "");
  close(pair[0]);
  close(pair[1]);
  close(fd);
}

// A directory named by QSCAN_WATCH_DIR alone, standing for its owner; else the door's own
// candidates first, each standing for the watcher's user.
TEST(SearchPlaces, TheNamedDirectoryAloneElseTheDoorsCandidatesFirst) {
  hostfix::TempDir tmp;
  setenv("QSCAN_WATCH_DIR", tmp.path.c_str(), 1);
  std::vector<Place> places = SearchPlaces();
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].dir, tmp.path);
  EXPECT_EQ(places[0].uid, geteuid());

  unsetenv("QSCAN_WATCH_DIR");
  setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
  places = SearchPlaces();
  const std::vector<std::string> door = plat::linux_platform::DoorSocketDirectories();
  ASSERT_GE(places.size(), door.size());
  for (size_t i = 0; i < door.size(); ++i) {
    EXPECT_EQ(places[i].dir, door[i]);
    EXPECT_EQ(places[i].uid, geteuid());
  }
  if (geteuid() != 0) {
    EXPECT_EQ(places.size(), door.size());  // only root looks further
  }
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(WatcherText, PrintableAndUtf8) {
  EXPECT_EQ(Printable(std::string("a\x1b[2J\n\x80z", 8)), "a?[2J??z");
  EXPECT_EQ(Utf8("\x81"
                 "ber \xDB"),
            "\xC3\xBC"
            "ber \xE2\x96\x88");
}

}  // namespace
}  // namespace watcher
