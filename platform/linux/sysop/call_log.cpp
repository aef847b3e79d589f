#include "platform/linux/sysop/call_log.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/linux/base/environment.h"
#include "platform/linux/sysop/sysop.h"

namespace plat::linux_platform {

namespace {

// The longest line written: a FIFO takes a write of up to PIPE_BUF bytes whole or not at all.
constexpr size_t kLineMax = PIPE_BUF;
constexpr char kDefaultSyslogSocket[] = "/dev/log";

struct LogWriter {
  bool said_dropped = false;
  int syslog_fd = -1;
};
LogWriter g_writer;

// "2026-12-24 00:31:05" in local time, in the given strftime form.
std::string Now(const char* form) {
  char text[48] = "";
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) != nullptr) strftime(text, sizeof text, form, &local);
  return text;
}

// The sysop learns why the log cannot be written, on standard error (never the caller's line).
bool Refused(const std::string& target, const std::string& reason) {
  SysopDiagnosticOp("qscan: cannot write the call log " + target + ": " + reason);
  return false;
}

// A line the log could not take: said once, the lines after it are tried again.
bool Dropped(const std::string& target, const std::string& reason) {
  if (!g_writer.said_dropped)
    SysopDiagnosticOp("qscan: the call log " + target + " dropped a line: " + reason);
  g_writer.said_dropped = true;
  return true;
}

std::string DropReason(int err) {
  if (err == EAGAIN || err == EWOULDBLOCK) return "it takes nothing now (no one reads it)";
  return std::strerror(err);
}

// At most kLineMax bytes, cut before a UTF-8 character that would not fit, with its line end.
std::string Bounded(std::string text) {
  if (text.size() + 1 > kLineMax) {
    size_t cut = kLineMax - 1;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text + "\n";
}

ssize_t WriteOnce(int fd, const char* data, size_t len) {
  ssize_t n;
  do {
    n = write(fd, data, len);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

AppendOutcome AppendWhole(int fd, const std::string& text, int* err) {
  *err = 0;
  ssize_t n = WriteOnce(fd, text.data(), text.size());
  if (n < 0) {
    *err = errno;
    return AppendOutcome::kNothing;
  }
  size_t done = static_cast<size_t>(n);
  // A short write (a full file system, a size limit): the rest, as far as it goes.
  while (done < text.size()) {
    n = WriteOnce(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done == text.size()) return AppendOutcome::kWhole;
  *err = n < 0 ? errno : ENOSPC;
  // Never half a line: a file that still ends with our part is cut back to where the line
  // began; otherwise (a FIFO, another node appended since) the part gets its line end.
  struct stat st {};
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && end >= static_cast<off_t>(done) &&
      st.st_size == end && ftruncate(fd, end - static_cast<off_t>(done)) == 0)
    return AppendOutcome::kNothing;
  WriteOnce(fd, "\n", 1);
  return AppendOutcome::kCut;
}

namespace {

// Syslog on a datagram socket of the door's own that never blocks (the daemon's /dev/log;
// QSCAN_SYSLOG_SOCKET names another, for tests). Connected once; a daemon that takes nothing
// costs the line, never the call.
bool AppendSyslog(const std::string& line) {
  if (g_writer.syslog_fd < 0) {
    std::string path = kDefaultSyslogSocket;
    environment::Get("QSCAN_SYSLOG_SOCKET", &path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return Refused("syslog", path + ": path too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Refused("syslog", std::strerror(errno));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      const int err = errno;
      close(fd);
      return Refused("syslog", path + ": " + std::strerror(err));
    }
    g_writer.syslog_fd = fd;
  }
  // The form of syslog(3): facility user, level info, the tag with the process id.
  const std::string text =
      "<14>" + Now("%b %e %H:%M:%S") + " qscan[" + std::to_string(getpid()) + "]: " + line;
  ssize_t n;
  do {
    n = send(g_writer.syslog_fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Dropped("syslog", DropReason(errno));
  return true;
}

}  // namespace

bool AppendLog(const std::string& target, const std::string& line) {
  if (target == "syslog") return AppendSyslog(line);
  // One write of the whole line to a file opened for appending: lines of nodes that log at
  // the same time never mix. Opened without blocking (a FIFO with no reader refuses at once)
  // and never through a symbolic link.
  const std::string text =
      Bounded(Now("%Y-%m-%d %H:%M:%S") + " qscan[" + std::to_string(getpid()) + "] " + line);
  const int fd =
      open(target.c_str(),
           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0644);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (err == ELOOP && lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return Refused(target, "a symbolic link (the call log is never written through one)");
    if (err == ENXIO && stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      return Refused(target, "a FIFO that no process reads");
    return Refused(target, std::strerror(err));
  }
  int err = 0;
  const AppendOutcome outcome = AppendWhole(fd, text, &err);
  close(fd);
  if (outcome == AppendOutcome::kWhole) return true;
  return Dropped(target, DropReason(err));
}

}  // namespace plat::linux_platform
