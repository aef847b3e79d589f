// Where the sysop's text may be written (see sysop_out.h). Two descriptors are the same line
// when they are the same terminal (a character device: the same device number) or the same
// open object otherwise (a socket, a pipe: the same device and inode).
#include "platform/linux/sysop_out.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/environment.h"
#include "platform/linux/screen.h"

namespace plat::linux_platform {

namespace {

constexpr int kPorts = 255;      // FOSSIL_COM1 to FOSSIL_COM255
constexpr size_t kHeldMax = 32;  // diagnostic lines kept for the end of the process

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

void AddDescriptor(int fd) {
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0) g.line.push_back(IdentityOf(st));
}

bool Same(const Identity& a, const Identity& b) {
  if (a.terminal_like || b.terminal_like)
    return a.terminal_like && b.terminal_like && a.rdev == b.rdev;
  return a.dev == b.dev && a.ino == b.ino;
}

// What one setting may name: stdio, fd:N, an absolute device path (tcp names none of ours).
void AddSetting(std::string value) {
  if (value.compare(0, 7, "telnet:") == 0) value.erase(0, 7);
  if (value == "stdio") {
    AddDescriptor(STDIN_FILENO);
    AddDescriptor(STDOUT_FILENO);
  } else if (value.compare(0, 3, "fd:") == 0) {
    const std::string digits = value.substr(3);
    if (!digits.empty() && digits.size() <= 9 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      AddDescriptor(std::stoi(digits));
  } else if (!value.empty() && value[0] == '/') {
    struct stat st {};
    if (stat(value.c_str(), &st) == 0) g.line.push_back(IdentityOf(st));
  }
}

bool Free(int fd) {
  return !SysopMayBeLine(fd);
}

void WriteText(int fd, const std::string& text) {
  if (fd >= 0 && Free(fd)) WriteFully(fd, text);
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

void SysopDiagnosticOp(const std::string& text) {
  // Over the local screen's terminal a line would be drawn over; it waits for the end.
  if (MustWait(STDERR_FILENO) || (ScreenInteractive() && isatty(STDERR_FILENO))) {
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
