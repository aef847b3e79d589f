// The file slots over the Linux system calls. Holds: what a path names (stat), the names in a
// directory (opendir, readdir), a non-blocking read-only open with the kind and size of what
// was opened (open, fstat) and its errno as a DOS error number, the shared whole-file lock
// (fcntl F_SETLK, F_RDLCK; ENOLCK and EINVAL mean the file system keeps no locks), positioned
// reads (pread, resumed after EINTR) and the close. A handle is the file descriptor.
#include "platform/linux/files.h"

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

int ErrnoToDos(int e) {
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
    default:
      return kErrAccessDenied;
  }
}

}  // namespace

FileKind Kind(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FileKind::kMissing;
  return KindOf(st);
}

bool ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = readdir(d)) names->emplace_back(e->d_name);
  closedir(d);
  return true;
}

int Open(const std::string& path, int* handle, FileKind* kind, uint64_t* size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoToDos(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return kErrAccessDenied;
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
      return false;
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

bool Close(int handle) {
  return close(handle) == 0 || errno == EINTR;
}

}  // namespace plat::files
