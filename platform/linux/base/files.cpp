// The file slots over the Linux system calls. Holds: what a path names (stat), the names in a
// directory (opendir, readdir), a non-blocking read-only open with the kind and size of what
// was opened (open, fstat), the shared whole-file lock (fcntl F_SETLK, F_RDLCK; ENOLCK and
// EINVAL mean the file system keeps no locks), positioned reads (pread, resumed after EINTR)
// and the close. A handle is the file descriptor.
//
// A failure keeps its cause: errno becomes the DOS error number of the same meaning (ENOENT
// 2; ENOTDIR, ELOOP, ENAMETOOLONG 3; EMFILE, ENFILE 4; ENOMEM 8; EIO 161, the device read
// fault; anything else, EACCES and EPERM among it, 5), and the system's text for it is kept
// for the sysop's report (LastReason). Only ENOENT and ENOTDIR mean that a path names nothing.
#include "platform/linux/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/dosfile.h"

namespace plat::files {
namespace {

FileKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

std::string g_reason;

// Notes the failure e and returns its DOS error number.
int Failed(int e) {
  g_reason = std::strerror(e);
  switch (e) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyFiles;
    case ENOMEM:
      return kErrNoMemory;
    case EIO:
      return kErrReadFault;
    default:
      return kErrAccessDenied;
  }
}

}  // namespace

FileKind Kind(const std::string& path, int* error) {
  *error = 0;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return KindOf(st);
  if (errno != ENOENT && errno != ENOTDIR) *error = Failed(errno);
  return FileKind::kMissing;
}

int ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    const int e = errno;
    return e == ENOENT ? (Failed(e), kErrPathNotFound) : Failed(e);
  }
  errno = 0;
  while (const dirent* e = readdir(d)) names->emplace_back(e->d_name);
  const int e = errno;
  closedir(d);
  return e == 0 ? 0 : Failed(e);
}

int Open(const std::string& path, int* handle, FileKind* kind, uint64_t* size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Failed(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    return Failed(e);
  }
  *handle = fd;
  *kind = KindOf(st);
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

bool LockShared(int handle) {
  struct flock lk;
  std::memset(&lk, 0, sizeof lk);
  lk.l_type = F_RDLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file, however long it grows
  return fcntl(handle, F_SETLK, &lk) == 0 || errno == ENOLCK || errno == EINVAL;
}

bool Read(int handle, uint64_t pos, void* buf, size_t len, size_t* got) {
  *got = 0;
  auto* p = static_cast<char*>(buf);
  while (*got < len) {
    uint64_t at = pos + *got;
    if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
    ssize_t n = pread(handle, p + *got, len - *got, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      Failed(errno);
      return false;
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

bool Close(int handle) {
  if (close(handle) == 0 || errno == EINTR) return true;
  Failed(errno);
  return false;
}

std::string LastReason() {
  return g_reason;
}

}  // namespace plat::files
