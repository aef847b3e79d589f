// The names of the node sockets (see watch_names.h).
#include "codec/watch_names.h"

#include <sys/socket.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace plat::linux_platform {

namespace {

// FNV-1a: a short, stable mark of a board's directory.
uint32_t Fnv(const std::string& text) {
  uint32_t h = 2166136261u;
  for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

}  // namespace

std::vector<std::string> WatchSocketDirectories(const std::string& named,
                                                const std::string& xdg_runtime, unsigned euid) {
  if (!named.empty()) return {named};
  std::vector<std::string> dirs;
  if (!xdg_runtime.empty()) dirs.push_back(xdg_runtime + "/quillscan");
  dirs.push_back("/run/quillscan");
  dirs.push_back("/tmp/quillscan-" + std::to_string(euid));
  return dirs;
}

std::string WatchBoardTagOf(const std::string& real_path) {
  std::string base = real_path.substr(real_path.find_last_of('/') + 1), tag;
  for (char c : base) {
    if (tag.size() < 16 && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'))
      tag.push_back(c);
  }
  char mark[16];
  std::snprintf(mark, sizeof mark, "-%08x", Fnv(real_path));
  return (tag.empty() ? std::string("board") : tag) + mark;
}

std::string WatchSocketPath(const std::string& dir, const std::string& tag, int node) {
  return dir + "/node" + std::to_string(node) + (tag.empty() ? "" : "." + tag) + ".sock";
}

bool WatchAddress(const std::string& path, sockaddr_un* a) {
  *a = sockaddr_un{};
  a->sun_family = AF_UNIX;
  if (path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace plat::linux_platform
