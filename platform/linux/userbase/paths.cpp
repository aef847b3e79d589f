#include "platform/linux/userbase/paths.h"

#include <sys/stat.h>

#include "platform/linux/userbase/record_file.h"

namespace plat::userbases {

std::string Normalised(const std::string& place) {
  std::string p = place;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p.empty() ? std::string(".") : p;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadSmallFile(const std::string& path, size_t max, std::string* text) {
  RecordFile file;
  UserBaseError error;
  uint64_t size = 0;
  if (!file.Open(path, &error) || !file.Size(&size, &error)) return false;
  return file.ReadAt(0, size < max ? static_cast<size_t>(size) : max, text, &error);
}

}  // namespace plat::userbases
