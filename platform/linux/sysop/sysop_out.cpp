// Where the sysop's text may be written (see sysop.h). Two descriptors are the same line
// when they are the same terminal (a character device: the same device number) or the same
// open object otherwise (a socket, a pipe: the same device and inode).
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/cp437.h"
#include "codec/line_setting.h"
#include "platform/linux/base/deadline_io.h"
#include "platform/linux/base/environment.h"
#include "platform/linux/sysop/sysop.h"

namespace plat::linux_platform {

namespace {

bool g_screen_on_terminal = false;  // the local screen is drawn on a terminal

constexpr int kPorts = 255;      // FOSSIL_COM1 to FOSSIL_COM255
constexpr size_t kHeldMax = 32;  // diagnostic lines kept for the end of the process
// A write to standard error that takes nothing gets this long; once one was late, the next
// ones write what fits without waiting, until one is taken whole again.
constexpr int kStuckMs = 500;

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  dev_t rdev = 0;
  bool terminal_like = false;  // a character device: compared by its device number
};

struct SysopOut {
  bool decided = false;
  std::vector<Identity> line;  // the line, or before the decision every line that may be used
  std::vector<std::string> held;
  bool late = false;  // the last write to standard error missed its deadline
};
SysopOut g;

Identity IdentityOf(const struct stat& st) {
  Identity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.rdev = st.st_rdev;
  id.terminal_like = S_ISCHR(st.st_mode);
  return id;
}

// A regular file or a directory is never a line (line_open.cpp refuses them): the sysop's
// text may go there whatever a setting names.
bool MayCarryLine(const struct stat& st) {
  return S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
}

void AddDescriptor(int fd) {
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0 && MayCarryLine(st)) g.line.push_back(IdentityOf(st));
}

// An internet socket on standard output or error can only lead to a caller (inetd, xinetd):
// the sysop reads a terminal, a file, a pipe or a Unix socket (the journal).
bool InternetSocket(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  return addr.ss_family == AF_INET || addr.ss_family == AF_INET6;
}

bool Same(const Identity& a, const Identity& b) {
  if (a.terminal_like || b.terminal_like)
    return a.terminal_like && b.terminal_like && a.rdev == b.rdev;
  return a.dev == b.dev && a.ino == b.ino;
}

// What one setting may name: stdio, fd:N, an absolute device path (tcp names none of ours).
void AddSetting(const std::string& value) {
  const serial::LineSetting setting = serial::ParseLineSetting(value);
  if (setting.form == serial::LineForm::kStdio) {
    AddDescriptor(STDIN_FILENO);
    AddDescriptor(STDOUT_FILENO);
  } else if (setting.form == serial::LineForm::kDescriptor) {
    AddDescriptor(setting.fd);
  } else if (setting.form == serial::LineForm::kDevice) {
    struct stat st {};
    if (stat(setting.path.c_str(), &st) == 0 && MayCarryLine(st)) g.line.push_back(IdentityOf(st));
  }
}

bool Free(int fd) {
  return !SysopMayBeLine(fd) && !InternetSocket(fd);
}

// A terminal or a pipe is written on a descriptor of our own, without blocking; the text gets
// kStuckMs from now, whatever signals come meanwhile, and an interrupt (loop.h) ends the wait.
void WriteText(int fd, const std::string& text) {
  if (fd < 0 || !Free(fd)) return;
  const int own = IoOwnNonBlocking(fd);
  const int64_t deadline = g.late ? 0 : MonotonicMs() + kStuckMs;
  g.late = IoWriteAll(own >= 0 ? own : fd, text, deadline) == IoEnd::kLate;
  if (own >= 0) close(own);
}

void Hold(const std::string& text) {
  if (g.held.size() >= kHeldMax) return;
  if (std::find(g.held.begin(), g.held.end(), text) == g.held.end()) g.held.push_back(text);
}

}  // namespace

void SysopOutStart() {
  g = SysopOut{};
  for (int n = 1; n <= kPorts; ++n) {
    std::string value;
    if (environment::Get("FOSSIL_COM" + std::to_string(n), &value)) AddSetting(value);
  }
  // A socket on standard output or error may be the caller's too, named later by a drop file
  // that gives the line itself (DOOR32.SYS with that handle).
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) g.line.push_back(IdentityOf(st));
  }
}

bool SysopMayBeLine(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  const Identity id = IdentityOf(st);
  return std::any_of(g.line.begin(), g.line.end(), [&](const Identity& l) { return Same(l, id); });
}

void SysopMayBeLineToo(int fd) {
  if (!g.decided) AddDescriptor(fd);
}

void SysopLineKnown(int in_fd, int out_fd) {
  g.line.clear();
  AddDescriptor(in_fd);
  if (out_fd != in_fd) AddDescriptor(out_fd);
  g.decided = true;
}

void SysopLineUnknown() {
  g.decided = true;
}

bool SysopLineDecided() {
  return g.decided;
}

// Before the decision, text waits only while a setting names standard output or error.
bool MustWait(int fd) {
  return !g.decided && SysopMayBeLine(fd);
}

int SysopPlainFd() {
  if (MustWait(STDOUT_FILENO) || MustWait(STDERR_FILENO)) return kSysopHold;
  if (Free(STDOUT_FILENO)) return STDOUT_FILENO;
  if (Free(STDERR_FILENO)) return STDERR_FILENO;
  return -1;
}

void SysopScreenOnTerminal(bool on) {
  g_screen_on_terminal = on;
}

void SysopDiagnosticOp(const std::string& raw) {
  const std::string text = Cp437ShownText(raw);
  // Over the local screen's terminal a line would be drawn over; it waits for the end.
  if (MustWait(STDERR_FILENO) || (g_screen_on_terminal && isatty(STDERR_FILENO))) {
    Hold(text);
    return;
  }
  WriteText(STDERR_FILENO, text + "\n");
}

void SysopWriteAtExit(const std::string& report) {
  std::string text;
  for (const std::string& line : g.held) text += line + "\n";
  g.held.clear();
  if (!report.empty()) text += report + "\n";
  if (!text.empty()) WriteText(STDERR_FILENO, text);
}

}  // namespace plat::linux_platform

namespace plat::linux_platform {

std::string FullPathOp(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char dir[4096];
  if (getcwd(dir, sizeof dir) == nullptr) return path;
  std::string full = dir;
  if (full.back() != '/') full += '/';
  return full + (path.compare(0, 2, "./") == 0 ? path.substr(2) : path);
}

}  // namespace plat::linux_platform
