// Host paths of a board's files: joined, taken apart and looked at.
#pragma once

#include <string>

namespace plat::userbases {

// place with backslashes as slashes and without a trailing slash; "." for an empty one.
std::string Normalised(const std::string& place);
std::string Join(const std::string& dir, const std::string& name);
// The directory part ("." when there is none) and the last part.
std::string Parent(const std::string& path);
std::string LastPart(const std::string& path);
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
// The text of a small file (at most max bytes are read); false when it cannot be read.
bool ReadSmallFile(const std::string& path, size_t max, std::string* text);

}  // namespace plat::userbases
