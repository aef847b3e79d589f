// Builders for the host program's tests: a board in a temporary directory (Config.Tg, the
// user files and the node's drop file), the simulated PC brought up as at program start, and
// a process in the background that holds a write lock on a file.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/startup.h"
#include "host/lookup.h"
#include "pcenv/pcenv.h"
#include "platform/sim/sim.h"

namespace hostfix {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// A directory under /tmp, removed with everything in it at the end of the test.
struct TempDir {
  std::string path;  // ends in "/"
  TempDir() {
    char tmpl[] = "/tmp/qscan-host-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    path = std::string(tmpl) + "/";
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

// A length byte and the text at offset.
inline void PutText(Bytes* b, size_t offset, const std::string& text) {
  (*b)[offset] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) (*b)[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

inline void PutLe(Bytes* b, size_t offset, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) (*b)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Config.Tg: 7076 bytes, the data path at offset 2.
inline Bytes ConfigBytes(const std::string& data_path) {
  Bytes b(7076, 0xEE);
  PutText(&b, 2, data_path);
  return b;
}

struct IndexItem {
  std::string name;
  int16_t record;
};

inline Bytes IndexBytes(const std::vector<IndexItem>& items) {
  Bytes out;
  for (const IndexItem& it : items) {
    Bytes e(kIndexEntrySize, 0);
    PutText(&e, kIndexNameAt, it.name);
    PutLe(&e, kIndexRecordAt, static_cast<uint16_t>(it.record), 2);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

struct UserFields {
  std::string name = "John Smith";
  std::string real_name = "Jonathan Q. Smith";
  std::string location = "Springfield, USA";
  int32_t last_call = 0;
  std::string first_call = "01/02/93";
  std::string birthdate = "07/04/70";
  uint8_t gender = 'M';
  int32_t total_time = 1234;
  uint16_t total_calls = 56;
  std::string language = "ENGLISH";
};

inline Bytes UserBytes(const UserFields& u) {
  Bytes b(kUserRecordSize, 0xA5);
  PutText(&b, kUserNameAt, u.name);
  PutText(&b, kRealNameAt, u.real_name);
  PutText(&b, kLocationAt, u.location);
  PutLe(&b, kLastCallAt, static_cast<uint32_t>(u.last_call), 4);
  PutText(&b, kFirstCallAt, u.first_call);
  PutText(&b, kBirthdateAt, u.birthdate);
  b[kGenderAt] = u.gender;
  PutLe(&b, kTotalTimeAt, static_cast<uint32_t>(u.total_time), 4);
  PutLe(&b, kTotalCallsAt, u.total_calls, 2);
  PutText(&b, kLanguageAt, u.language);
  return b;
}

inline Bytes UsersBytes(const std::vector<UserFields>& users) {
  Bytes out;
  for (const UserFields& u : users) {
    Bytes r = UserBytes(u);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

struct DropFields {
  std::string bbs = "MY BOARD";
  std::string com = "COM2";
  std::string baud = "0 BAUD,N,8,1";  // a local call
  std::string first = "JANE";
  std::string last = "DOE";
  int graphics = 1;
  int security = 50;
  int minutes = 45;
};

inline std::string DropText(const DropFields& d) {
  return d.bbs + "\r\nJOHN\r\nSYSOP\r\n" + d.com + "\r\n" + d.baud + "\r\n0\r\n" + d.first +
         "\r\n" + d.last + "\r\nSPRINGFIELD\r\n" + std::to_string(d.graphics) + "\r\n" +
         std::to_string(d.security) + "\r\n" + std::to_string(d.minutes) + "\r\n";
}

// A board: <root>TG/Config.Tg pointing at <root>DATA/, the user files there, and the drop
// file of node 1 in <root>TG/Temp1/.
struct Board {
  TempDir root;
  std::string tg = root.path + "TG/";
  std::string data = root.path + "DATA/";
  std::vector<IndexItem> index = {{"JOHN SMITH", 0}};
  std::vector<UserFields> users = {UserFields{}};
  DropFields drop;

  void Write() const {
    fs::create_directories(tg);
    WriteFile(tg + "Config.Tg", ConfigBytes(data));
    WriteFile(data + "Users.Idx", IndexBytes(index));
    WriteFile(data + "Users.Dat", UsersBytes(users));
    WriteText(tg + "Temp1/DORINFO1.DEF", DropText(drop));
  }
};

// The simulated PC as the program finds it at the start of the host's code, with the given
// command line (without the program name); probes may change the PC's answers first.
inline void StartPc(const std::vector<std::string>& args = {},
                    const std::function<void(sim::Probes&)>& probes = {}) {
  sim::Reset();
  sim::probe().args = {"qscan"};
  for (const std::string& a : args) sim::probe().args.push_back(a);
  if (probes) probes(sim::probe());
  DoorDefaults();
  PcEnvInit();
}

// Runs fn; the exit code when the process ended in it, or -1 when fn returned.
inline int ExitCodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const sim::Exited& e) {
    return e.code;
  }
  return -1;
}

// Every byte the console wrote, in order.
inline std::string ConsoleBytes() {
  std::string out;
  for (const std::string& e : sim::Events())
    if (e.size() == 5 && e.compare(0, 4, "con ") == 0) out.push_back(e[4]);
  return out;
}

// The console's text split at its line ends.
inline std::vector<std::string> ConsoleLines() {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : ConsoleBytes()) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  lines.push_back(cur);
  return lines;
}

// The screen row with its trailing blanks taken off.
inline std::string RowText(int row) {
  std::string s = sim::ScreenRow(row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The first screen row that starts with text, or 0.
inline int RowStarting(const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (sim::ScreenRow(row).compare(0, text.size(), text) == 0) return row;
  return 0;
}

// A process that holds a write lock on a whole file until the object goes.
struct WriteLockHolder {
  pid_t pid = -1;
  explicit WriteLockHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      int fd = open(path.c_str(), O_RDWR);
      struct flock lk {};
      lk.l_type = F_WRLCK;
      lk.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_SETLKW, &lk) != 0) _exit(1);
      char ok = 1;
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    if (read(ready[0], &ok, 1) != 1) ADD_FAILURE() << "the lock holder did not start";
    close(ready[0]);
  }
  ~WriteLockHolder() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;
};

// Changes the working directory for the length of a test.
struct InDirectory {
  std::string old = fs::current_path();
  explicit InDirectory(const std::string& dir) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old); }
};

}  // namespace hostfix
