// The line a drop file names (see serial.h): a handle the board handed the door, or the door's
// own standard input and output. The sysop's FOSSIL_COM<n> wins over any choice. A handle is
// taken only when the board handed it over at exec: none of the door's own descriptors (its
// wake pipe, its keyboard terminal, the watch socket) and never the sysop's terminal may become
// the caller's line this way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/base/environment.h"
#include "platform/linux/line/port_setting.h"
#include "platform/linux/line/serial.h"

namespace plat::serial {
namespace {

void (*g_on_may_be_line)(int fd) = nullptr;

constexpr int kScanLimit = 1024;  // descriptors looked at when /proc cannot be read

std::vector<int> g_inherited;  // above 2, sorted

bool Inherited(int fd) {
  return fd <= STDERR_FILENO || std::binary_search(g_inherited.begin(), g_inherited.end(), fd);
}

bool IsOpen(int fd) {
  return fd >= 0 && fcntl(fd, F_GETFD) >= 0;
}

// A socket or a pipe: what a board hands a door that runs on standard input and output.
bool StreamLike(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode));
}

LineAnswer Choose(int port, const std::string& setting) {
  ChoosePortSetting(port, setting);
  return LineAnswer::kLine;
}

LineAnswer Refuse(std::string* reason, const std::string& text) {
  *reason = text;
  return LineAnswer::kRefused;
}

}  // namespace

void SetOnMayBeLine(void (*fn)(int fd)) {
  g_on_may_be_line = fn;
}

void NoteInheritedDescriptors() {
  g_inherited.clear();
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == own) continue;
      g_inherited.push_back(static_cast<int>(fd));
    }
    closedir(dir);
  } else {
    for (int fd = STDERR_FILENO + 1; fd < kScanLimit; ++fd)
      if (IsOpen(fd)) g_inherited.push_back(fd);
  }
  std::sort(g_inherited.begin(), g_inherited.end());
}

LineAnswer ChooseLineOp(const LineChoice& choice, std::string* reason) {
  ForgetChosenSetting();
  std::string value;
  // The sysop's own setting for the port wins over whatever the file says.
  if (environment::Get(PortVariable(choice.port), &value)) return LineAnswer::kLine;
  const std::string telnet = choice.telnet ? "telnet:" : "";
  const std::string handle = "handle " + std::to_string(choice.descriptor);
  const bool open = IsOpen(choice.descriptor);
  if (open && choice.local) return LineAnswer::kLocal;
  if (open && choice.descriptor > STDERR_FILENO) {
    if (!Inherited(choice.descriptor))
      return Refuse(reason, handle +
                                " is a descriptor the door opened itself, not one the board "
                                "handed over");
    if (isatty(choice.descriptor))
      return Refuse(reason, handle + " is a terminal of the sysop's, not the caller's line (" +
                                PortVariable(choice.port) + " names the line)");
    return Choose(choice.port, telnet + "fd:" + std::to_string(choice.descriptor));
  }
  // No descriptor of its own (-1, or one that is not open), or one of the standard three: a
  // door run on the board's standard input and output, which must then be a socket or pipes.
  // The board speaks plain bytes there (telnet is the board's own business), whatever the
  // comm type says.
  if (StreamLike(STDIN_FILENO) && StreamLike(STDOUT_FILENO)) {
    if (g_on_may_be_line != nullptr) {
      g_on_may_be_line(STDIN_FILENO);
      g_on_may_be_line(STDOUT_FILENO);
    }
    return Choose(choice.port, "stdio");
  }
  if (choice.local) return LineAnswer::kLocal;
  const std::string what =
      open ? " is the door's standard input or output" : " is no open descriptor";
  return Refuse(reason, handle + what + ", and standard input and output are no socket or pipe (" +
                            PortVariable(choice.port) + "=stdio names them as the line)");
}

std::string LineDescriptionOp(int port) {
  std::string name, setting;
  bool from_file = false;
  if (!PortSetting(port, &name, &setting, &from_file)) setting = "(not set)";
  return name + "=" + setting;
}

}  // namespace plat::serial
