// Which board's user base a place holds, by the files each board keeps there (see
// userbase_access.h).
#include <array>
#include <cstdlib>
#include <string>

#include "platform/linux/userbase/paths.h"
#include "platform/linux/userbase/userbase_access.h"
#include "userbase/board_config.h"
#include "userbase/mystic.h"

namespace plat::userbases {

namespace {

using userbase::Kind;

constexpr std::array<const char*, 2> kSynchronetFiles = {"user.tab", "user.dat"};

bool Wanted(std::optional<Kind> kind, Kind k) {
  return !kind || *kind == k;
}

// The path without "." and ".." and links, as the sysop's messages show it.
std::string Canonical(const std::string& path) {
  if (path.empty()) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  std::free(real);
  return out;
}

bool Found(Kind kind, const std::string& file, const std::string& dir, UserBase* base) {
  base->kind = kind;
  base->file = Canonical(file);
  base->dir = Canonical(dir);
  return true;
}

// Synchronet: the board's directory (ctrl/ and data/user/), its data directory (user/) or the
// user directory itself; or one of its user files named outright.
bool LocateSynchronet(const std::string& p, UserBase* base) {
  for (const char* name : kSynchronetFiles) {
    if (LastPart(p) == name && IsRegularFile(p))
      return Found(Kind::kSynchronet, p, Parent(Parent(Parent(p))), base);
  }
  for (const char* name : kSynchronetFiles) {
    const std::string in_root = Join(p, std::string("data/user/") + name);
    if (IsDirectory(Join(p, "ctrl")) && IsRegularFile(in_root))
      return Found(Kind::kSynchronet, in_root, p, base);
    const std::string in_data = Join(p, std::string("user/") + name);
    if (IsRegularFile(in_data)) return Found(Kind::kSynchronet, in_data, Parent(p), base);
    const std::string in_user = Join(p, name);
    if (IsRegularFile(in_user)) return Found(Kind::kSynchronet, in_user, Parent(Parent(p)), base);
  }
  return false;
}

// WWIV: the board's directory (config.json and its data directory), the data directory
// (user.lst), or user.lst named outright.
bool LocateWwiv(const std::string& p, UserBase* base) {
  if (LastPart(p) == "user.lst" && IsRegularFile(p)) {
    const std::string root = Parent(Parent(p));
    return Found(Kind::kWwiv, p, IsRegularFile(Join(root, "config.json")) ? root : "", base);
  }
  const std::string config = Join(p, "config.json");
  if (IsRegularFile(config)) {
    std::string text, data = "data";
    if (ReadSmallFile(config, 4 << 20, &text)) {
      const std::string named = userbase::WwivDataDir(text);
      if (!named.empty()) data = named;
    }
    const std::string users = Join(data[0] == '/' ? data : Join(p, data), "user.lst");
    if (IsRegularFile(users)) return Found(Kind::kWwiv, users, p, base);
  }
  const std::string users = Join(p, "user.lst");
  if (IsRegularFile(users)) {
    const std::string root = Parent(p);
    return Found(Kind::kWwiv, users, IsRegularFile(Join(root, "config.json")) ? root : "", base);
  }
  return false;
}

// ENiGMA½: the board's directory (db/user.sqlite3, or config/config.hjson beside db/), its
// db/ directory, or the base named outright (paths.db may put it anywhere).
bool LocateEnigma(const std::string& p, UserBase* base) {
  if (LastPart(p) == "user.sqlite3" && IsRegularFile(p)) {
    const std::string root = Parent(Parent(p));
    return Found(Kind::kEnigma, p, IsDirectory(Join(root, "config")) ? root : "", base);
  }
  const std::string in_root = Join(p, "db/user.sqlite3");
  if (IsRegularFile(in_root)) return Found(Kind::kEnigma, in_root, p, base);
  const std::string in_db = Join(p, "user.sqlite3");
  if (IsRegularFile(in_db)) return Found(Kind::kEnigma, in_db, Parent(p), base);
  return false;
}

// Mystic: the board's directory (mystic.dat naming its data path, or data/users.dat), the
// data directory (users.dat), or users.dat named outright.
bool LocateMystic(const std::string& p, UserBase* base) {
  if (LastPart(p) == "users.dat" && IsRegularFile(p))
    return Found(Kind::kMystic, p, Parent(Parent(p)), base);
  std::string config;
  if (ReadSmallFile(Join(p, "mystic.dat"), 4096, &config)) {
    const std::string data = userbase::mystic::ConfigDataPath(config);
    if (!data.empty()) {
      const std::string named =
          Join(Normalised(data[0] == '/' ? data : Join(p, data)), "users.dat");
      if (IsRegularFile(named)) return Found(Kind::kMystic, named, p, base);
    }
  }
  const std::string in_root = Join(p, "data/users.dat");
  if (IsRegularFile(in_root)) return Found(Kind::kMystic, in_root, p, base);
  const std::string in_data = Join(p, "users.dat");
  if (IsRegularFile(in_data)) return Found(Kind::kMystic, in_data, Parent(p), base);
  return false;
}

// Whether p holds anything a board keeps beside its user base.
bool ShowsABoard(const std::string& p) {
  for (const char* name : {"ctrl", "config.json", "user.lst", "name.dat", "data/user",
                           "user/name.dat", "config/config.hjson", "mystic.dat"}) {
    if (IsDirectory(Join(p, name)) || IsRegularFile(Join(p, name))) return true;
  }
  return false;
}

}  // namespace

bool Locate(const std::string& place, std::optional<Kind> kind, UserBase* base,
            std::string* looked_for) {
  const std::string p = Normalised(place);
  if (Wanted(kind, Kind::kSynchronet) && LocateSynchronet(p, base)) return true;
  if (Wanted(kind, Kind::kWwiv) && LocateWwiv(p, base)) return true;
  if (Wanted(kind, Kind::kEnigma) && LocateEnigma(p, base)) return true;
  if (Wanted(kind, Kind::kMystic) && LocateMystic(p, base)) return true;
  looked_for->clear();
  if (!kind && !ShowsABoard(p)) return false;
  std::string what;
  if (Wanted(kind, Kind::kSynchronet))
    what = "ctrl/ with data/user/user.tab or user.dat, or user/user.tab or user/user.dat";
  if (Wanted(kind, Kind::kWwiv))
    what += std::string(what.empty() ? "" : "; ") + "config.json with data/user.lst, or user.lst";
  if (Wanted(kind, Kind::kEnigma))
    what += std::string(what.empty() ? "" : "; ") + "db/user.sqlite3, or user.sqlite3";
  if (Wanted(kind, Kind::kMystic))
    what += std::string(what.empty() ? "" : "; ") + "mystic.dat or data/users.dat, or users.dat";
  if (what.empty()) what = "no base of that kind is read here";
  *looked_for = p + ": " + what;
  return false;
}

}  // namespace plat::userbases
