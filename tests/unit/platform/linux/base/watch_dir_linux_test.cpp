// Where the door puts its node socket and where a watcher looks for it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/base/watch_dir.h"

namespace plat::linux_platform {
namespace {

struct DirCase {
  const char* named;  // QSCAN_WATCH_DIR, nullptr unset
  const char* xdg;    // XDG_RUNTIME_DIR, nullptr unset
  std::vector<std::string> looked_in;
};

TEST(DoorSocketDirectories, InOrderOfPreference) {
  const std::string tmp = "/tmp/quillscan-" + std::to_string(geteuid());
  const DirCase cases[] = {
      {"/srv/watch", "/run/user/7", {"/srv/watch"}},
      {"", "/run/user/7", {"/run/user/7/quillscan", "/run/quillscan", tmp}},
      {nullptr, nullptr, {"/run/quillscan", tmp}},
  };
  for (const DirCase& c : cases) {
    for (auto [name, value] : {std::pair{"QSCAN_WATCH_DIR", c.named}, {"XDG_RUNTIME_DIR", c.xdg}}) {
      if (value == nullptr) {
        unsetenv(name);
      } else {
        setenv(name, value, 1);
      }
    }
    EXPECT_EQ(DoorSocketDirectories(), c.looked_in);
  }
  EXPECT_EQ(WatchSocketPath("/d", "", 12), "/d/node12.sock");
  EXPECT_EQ(WatchSocketPath("/d", "tg-0123abcd", 12), "/d/node12.tg-0123abcd.sock");
}

// The board's part of a socket's name: from the real path, so that a board reached through a
// link or by a relative name has one name; readable and bounded whatever the directory is.
TEST(WatchBoardTag, FromTheRealPath) {
  char tmpl[] = "/tmp/qs-tag-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  const std::string board = root + "/My Board.v2-with-a-very-long-name";
  ASSERT_EQ(mkdir(board.c_str(), 0700), 0);
  ASSERT_EQ(symlink(board.c_str(), (root + "/link").c_str()), 0);
  const std::string tag = WatchBoardTag(board);
  EXPECT_EQ(tag.substr(0, 17), "MyBoardv2withave-");
  EXPECT_EQ(tag.size(), 17u + 8u);
  EXPECT_EQ(WatchBoardTag(root + "/link"), tag);
  EXPECT_EQ(WatchBoardTag(board + "/"), tag);
  EXPECT_NE(WatchBoardTag(root), tag);
  EXPECT_EQ(WatchBoardTag("/").substr(0, 6), "board-");
  EXPECT_EQ(WatchRealPath(root + "/link"), board);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace plat::linux_platform
