#include "platform/linux/base/watch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/base/environment.h"

namespace plat::linux_platform {

namespace {

std::string Env(const char* name) {
  std::string v;
  environment::Get(name, &v);
  return v;
}

}  // namespace

std::vector<std::string> DoorSocketDirectories() {
  return WatchSocketDirectories(Env("QSCAN_WATCH_DIR"), Env("XDG_RUNTIME_DIR"), geteuid());
}

std::string WatchRealPath(const std::string& dir) {
  char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  std::string path = real != nullptr ? real : dir;
  std::free(real);
  return path;
}

std::string WatchBoardTag(const std::string& board_dir) {
  return WatchBoardTagOf(WatchRealPath(board_dir));
}

}  // namespace plat::linux_platform
