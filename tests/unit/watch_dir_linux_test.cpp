// Where the door puts its node socket and where a watcher looks for it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/watch_server.h"

namespace plat::linux_platform {
namespace {

struct DirCase {
  const char* named;  // QSCAN_WATCH_DIR, nullptr unset
  const char* xdg;    // XDG_RUNTIME_DIR, nullptr unset
  std::vector<std::string> looked_in;
};

TEST(WatchDirectories, InOrderOfPreference) {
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
    EXPECT_EQ(WatchDirectories(), c.looked_in);
  }
  EXPECT_EQ(WatchSocketPath("/d", "", 12), "/d/node12.sock");
  EXPECT_EQ(WatchSocketPath("/d", "tg-0123abcd", 12), "/d/node12.tg-0123abcd.sock");
}

}  // namespace
}  // namespace plat::linux_platform
