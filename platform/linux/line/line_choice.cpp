// The line a drop file names (see line_choice.h).
#include "platform/linux/line/line_choice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/base/environment.h"

namespace plat::serial {
namespace {

void (*g_on_may_be_line)(int fd) = nullptr;

constexpr int kScanLimit = 1024;  // descriptors looked at when /proc cannot be read

std::vector<int> g_inherited;  // above 2, sorted
struct Chosen {
  bool set = false;
  int port = -1;
  std::string setting;  // "telnet:fd:3", "stdio"
};
Chosen g_chosen;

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

std::string VariableName(int port) {
  return "FOSSIL_COM" + std::to_string(port + 1);
}

LineAnswer Choose(int port, const std::string& setting) {
  g_chosen = Chosen{true, port, setting};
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
  g_chosen = Chosen{};
  std::string value;
  // The sysop's own setting for the port wins over whatever the file says.
  if (environment::Get(VariableName(choice.port), &value)) return LineAnswer::kLine;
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
                                VariableName(choice.port) + " names the line)");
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
                            VariableName(choice.port) + "=stdio names them as the line)");
}

bool PortSetting(int port, std::string* name, std::string* setting, bool* from_file) {
  *name = VariableName(port);
  *from_file = false;
  if (environment::Get(*name, setting)) return true;
  if (!g_chosen.set || g_chosen.port != port) return false;
  *setting = g_chosen.setting;
  *from_file = true;
  return true;
}

std::string LineDescriptionOp(int port) {
  std::string name, setting;
  bool from_file = false;
  if (!PortSetting(port, &name, &setting, &from_file)) setting = "(not set)";
  return name + "=" + setting;
}

}  // namespace plat::serial
