#include "platform/linux/userbase/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dosfile.h"

namespace plat::userbases {

namespace {

int DosErrorOf(int err) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrAccessDenied;
    case ENOMEM:
      return kErrNoMemory;
    default:
      return kErrReadFault;
  }
}

}  // namespace

UserBaseError SystemError(const std::string& path, const std::string& what, int err) {
  return UserBaseError{DosErrorOf(err), path + ": " + what + " (" + std::strerror(err) + ")"};
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RecordFile::Open(const std::string& path, UserBaseError* error) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) {
    *error = SystemError(path, "cannot be opened", errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = UserBaseError{kErrAccessDenied, path + ": not a regular file"};
    return false;
  }
  return true;
}

bool RecordFile::Size(uint64_t* size, UserBaseError* error) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    *error = SystemError(path_, "cannot be examined", errno);
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool RecordFile::ReadAt(uint64_t pos, size_t len, std::string* out, UserBaseError* error) {
  out->resize(len);
  size_t got = 0;
  while (got < len) {
    const ssize_t n = ::pread(fd_, out->data() + got, len - got, static_cast<off_t>(pos + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = SystemError(path_, "cannot be read", errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out->resize(got);
  return true;
}

LockResult RecordFile::LockRange(uint64_t start, uint64_t len, UserBaseError* error) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return LockResult::kHeld;
  const int err = errno;
  if (err == EAGAIN || err == EACCES) return LockResult::kBusy;
  // A file system that keeps no locks: the board cannot lock it either.
  if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return LockResult::kHeld;
  *error = SystemError(path_, "cannot be locked for reading", err);
  return LockResult::kFailed;
}

void RecordFile::UnlockRange(uint64_t start, uint64_t len) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

LockResult RecordFile::LockWhole(UserBaseError* error) {
  if (::flock(fd_, LOCK_SH | LOCK_NB) == 0) return LockResult::kHeld;
  const int err = errno;
  if (err == EWOULDBLOCK || err == EINTR) return LockResult::kBusy;
  if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return LockResult::kHeld;
  *error = SystemError(path_, "cannot be locked for reading", err);
  return LockResult::kFailed;
}

void RecordFile::UnlockWhole() {
  ::flock(fd_, LOCK_UN);
}

}  // namespace plat::userbases
