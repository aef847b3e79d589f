// What the lookup benchmarks share: a board directory made ready for FindUser on the simulated
// PC, the last name of its index, and the kernel's count of read calls of this process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_state.h"
#include "host/lookup.h"
#include "pcenv/pcenv.h"
#include "platform/sim/sim.h"

namespace bench {

// The index as the door names it below the board directory (found case-insensitively).
inline constexpr const char* kIndexPath = "DATA/Users.Idx";

// Goes to the board directory and sets the PC up as the door finds it: the simulated platform,
// the country tables and file sharing, and the data directory that the sample boards store
// (DATA\, relative to the door's current directory).
inline void OpenBoard(const char* board_dir) {
  if (chdir(board_dir) != 0) {
    std::perror(board_dir);
    std::exit(2);
  }
  sim::Reset();
  PcEnvInit();
  DataDir = "DATA\\";
}

// The size of Users.Idx in bytes, and the name of its last entry in the case a caller would
// type it (lower case; the lookup upper-cases it).
inline bool LastEntry(uint64_t* size, std::string* typed_name) {
  int fd = open(kIndexPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  off_t end = lseek(fd, 0, SEEK_END);
  uint8_t raw[kIndexEntrySize];
  bool ok = end >= static_cast<off_t>(kIndexEntrySize) &&
            pread(fd, raw, sizeof raw, end - static_cast<off_t>(kIndexEntrySize)) ==
                static_cast<ssize_t>(sizeof raw);
  close(fd);
  if (!ok) return false;
  *size = static_cast<uint64_t>(end);
  std::string name = DecodeIndexEntry(raw).Name.str();
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  *typed_name = name;
  return true;
}

// syscr of /proc/self/io: read calls of every kind (read, pread64, readv) so far. The sample
// does not count its own read; the read of the sample before does count, which Calibrate takes
// out.
inline int64_t ReadCalls() {
  int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* at = std::strstr(buf, "syscr: ");
  return at ? std::strtoll(at + 7, nullptr, 10) : -1;
}

// Read calls that two samples with nothing between them show.
inline int64_t ReadCallsOverhead() {
  int64_t a = ReadCalls();
  int64_t b = ReadCalls();
  return b - a;
}

}  // namespace bench
