// The host's file system on Linux: the file slots of the table (platform.h), for the real
// process and for the scripted PC of the unit tests, which reads the real disk as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat::files {

FileKind Kind(const std::string& path, int* error);
int ListDirectory(const std::string& dir, std::vector<std::string>* names);
int Open(const std::string& path, int* handle, FileKind* kind, uint64_t* size);
bool LockShared(int handle);
bool Read(int handle, uint64_t pos, void* buf, size_t len, size_t* got);
bool Close(int handle);
std::string LastReason();

}  // namespace plat::files
