#include "platform/linux/sysop_services.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/linux/sysop_out.h"

namespace plat::linux_platform {

namespace {

// "2026-12-24 00:31:05 qscan[1234] " in local time.
std::string Stamp() {
  char text[48] = "";
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) != nullptr)
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text) + " qscan[" + std::to_string(getpid()) + "] ";
}

// The sysop learns why the log cannot be written, on standard error (never the caller's line).
bool Refused(const std::string& target, const char* reason) {
  SysopDiagnosticOp("qscan: cannot write the call log " + target + ": " + reason);
  return false;
}

}  // namespace

bool AppendLog(const std::string& target, const std::string& line) {
  if (target == "syslog") {
    static bool opened = false;
    if (!opened) openlog("qscan", LOG_PID, LOG_USER);
    opened = true;
    syslog(LOG_INFO, "%s", line.c_str());
    return true;
  }
  // One write of the whole line to a file opened for appending: lines of nodes that log at
  // the same time never mix.
  const std::string text = Stamp() + line + "\n";
  const int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return Refused(target, std::strerror(errno));
  ssize_t written;
  do {
    written = write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  const int err = errno;
  close(fd);
  if (written < 0) return Refused(target, std::strerror(err));
  if (written != static_cast<ssize_t>(text.size())) return Refused(target, "short write");
  return true;
}

}  // namespace plat::linux_platform
