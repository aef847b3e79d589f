// A board's file opened for reading only, with the two kinds of lock the boards take: a
// shared lock on a byte range that belongs to this open alone (an open-file-description lock,
// which no other descriptor's close drops) and a shared lock on the whole file (flock). Locks
// are tried once, never waited for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace plat::userbases {

enum class LockResult : uint8_t { kHeld, kBusy, kFailed };

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // Opens path; false with *error (the DOS error number and the file with the reason).
  bool Open(const std::string& path, UserBaseError* error);
  const std::string& path() const { return path_; }
  // The file's size now (it may grow while the board runs); false with *error.
  bool Size(uint64_t* size, UserBaseError* error);
  // Reads up to len bytes at pos into *out (shorter only at the end of the file).
  bool ReadAt(uint64_t pos, size_t len, std::string* out, UserBaseError* error);

  LockResult LockRange(uint64_t start, uint64_t len, UserBaseError* error);
  void UnlockRange(uint64_t start, uint64_t len);
  LockResult LockWhole(UserBaseError* error);
  void UnlockWhole();

 private:
  int fd_ = -1;
  std::string path_;
};

// A failure of the system call as the error the host reports: the DOS error number of errno
// and "path: what failed (the system's words)".
UserBaseError SystemError(const std::string& path, const std::string& what, int err);

}  // namespace plat::userbases
