/*
 * Gives a fuzzing process its own directory and puts inputs there as files. The directory is made
 * when a path is first needed, and the file functions build their paths from it. Failed setup or
 * writing aborts, as a broken invariant does; abort runs no exit handlers, so the directory then
 * stays on disk.
 */
#include "fuzz/common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Undefined behaviour counts as a crash: stop at the first report instead of carrying on.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

namespace fuzz {

namespace {

std::string g_dir;

void RemoveScratch() {
  if (g_dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

}  // namespace

const std::string& ScratchDir() {
  if (!g_dir.empty()) return g_dir;
  // tmpfs when there is one: every input writes a file or two.
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string templ = std::string(base) + "/qsfuzz-XXXXXX";
  // mkdtemp fills in the X characters in place, so it needs a writable string. g_dir is set only
  // once this succeeds.
  if (mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_dir = templ + "/";
  std::atexit(RemoveScratch);
  return g_dir;
}

void WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = ScratchDir() + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  size_t done = 0;
  // write may take fewer bytes than asked, so each pass resumes at done. A size of 0 leaves an
  // empty file.
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void WriteScratchFile(const std::string& name, std::string_view bytes) {
  WriteScratchFile(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void RemoveScratchFile(const std::string& name) {
  unlink((ScratchDir() + name).c_str());
}

int CloseScratchFiles() {
  int closed = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    std::string target = std::filesystem::read_symlink(e.path(), link_ec).string();
    // The walk's own descriptor points into /proc, so this prefix test spares it, along with
    // sockets and pipes.
    if (link_ec || target.compare(0, ScratchDir().size(), ScratchDir()) != 0) continue;
    close(std::atoi(e.path().filename().c_str()));
    ++closed;
  }
  return closed;
}

void Check(bool cond, const char* what) {
  if (cond) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz
