// DOS file services on a real file system, through the simulated PC's table (its environment
// maps the drives, its file slots are the Linux ones): name resolution, directory search,
// typed and text files, and the deny-write sharing against a second process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/sim/sim.h"

namespace fs = std::filesystem;

namespace {

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dosfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    sim::Reset();  // file mode 2, no drives mapped
    sim::probe().env["DOSDRIVE_C"] = root_;
    // The board's tree as a Linux sysop unpacks it: mixed-case names.
    Write("TG/Data/Users.Idx", "index");
    Write("TG/Config.Tg", "config");
    Write("TG/Temp1/DORINFO1.DEF", "drop");
    Write("TG/.hidden", "h");
    Write("TG/README", "no extension");
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
    plat::SetFileMode(2);
  }
  void Write(const std::string& rel, const std::string& bytes) {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string Path(const std::string& rel) const { return (fs::path(root_) / rel).string(); }

  std::string root_;
  fs::path old_cwd_;
};

TEST_F(DosFileTest, ResolvesBoardPathsWithoutRegardToCase) {
  struct Case {
    const char* dos;
    int err;
    const char* linux_rel;  // expected file below the root when err is 0
  } cases[] = {
      {"C:\\TG\\DATA\\USERS.IDX", 0, "TG/Data/Users.Idx"},
      {"c:\\tg\\data\\users.idx", 0, "TG/Data/Users.Idx"},
      {"C:/tg/Data\\\\USERS.idx", 0, "TG/Data/Users.Idx"},
      {"C:TG\\CONFIG.TG", 0, "TG/Config.Tg"},  // a drive keeps no current directory
      {"TG\\Temp1\\DorInfo1.Def", 0, "TG/Temp1/DORINFO1.DEF"},  // relative to the cwd
      {"C:\\TG\\DATA\\USERS.DAT", plat::kErrFileNotFound, nullptr},
      {"C:\\TG\\NODATA\\USERS.IDX", plat::kErrPathNotFound, nullptr},
      {"C:\\TG\\CONFIG.TG\\X", plat::kErrPathNotFound, nullptr},  // a file is no directory
      {"Q:\\TG\\CONFIG.TG", plat::kErrPathNotFound, nullptr},     // drive not mapped
      {"E:\\TG\\CONFIG.TG", plat::kErrPathNotFound, nullptr},     // mapped to nothing
      {"", plat::kErrFileNotFound, nullptr},
  };
  sim::probe().env["DOSDRIVE_E"] = "";
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(plat::ResolvePath(c.dos, &out), c.err) << c.dos;
    if (c.err == 0) {
      EXPECT_TRUE(fs::equivalent(out, Path(c.linux_rel))) << c.dos << " -> " << out;
    }
  }
  // An absolute Linux path with a DOS tail, as AddBackslash makes of "/srv/tg".
  std::string out;
  ASSERT_EQ(plat::ResolvePath(root_ + "/tg\\CONFIG.TG", &out), 0);
  EXPECT_TRUE(fs::equivalent(out, Path("TG/Config.Tg")));
}

TEST_F(DosFileTest, PrefersTheExactNameAndOtherwiseTheFirstInByteOrder) {
  Write("TG/Data/users.idx", "lower");
  Write("TG/Data/USERS.IDX", "upper");
  std::string out;
  ASSERT_EQ(plat::ResolvePath("C:\\TG\\Data\\users.idx", &out), 0);
  EXPECT_EQ(fs::path(out).filename(), "users.idx");
  ASSERT_EQ(plat::ResolvePath("C:\\TG\\Data\\Users.IDX", &out), 0);
  EXPECT_EQ(fs::path(out).filename(), "USERS.IDX");  // "USERS" < "Users" < "users"
}

TEST_F(DosFileTest, FindFirstMatchesFilesOnly) {
  struct Case {
    const char* name;
    uint8_t mask;
    bool found;
  } cases[] = {
      {"C:\\TG\\CONFIG.TG", 0x27, true},
      {"C:\\TG\\DATA\\*.IDX", 0x27, true},
      {"C:\\TG\\DATA\\USERS.???", 0x27, true},
      {"C:\\TG\\DATA\\USERS.??", 0x27, false},
      {"C:\\TG\\DATA\\*.DAT", 0x27, false},
      {"C:\\TG\\*.*", 0x27, true},
      {"C:\\TG\\READ*.*", 0x27, true},  // *.* also takes a name without a dot
      {"C:\\TG\\DATA", 0x27, false},    // a directory is never found by 27h
      {"C:\\TG\\DATA", 0x37, true},
      {"C:\\TG\\TEMP?", 0x27, false},
      {"C:\\TG\\.HIDDEN", 0x27, true},
      {"C:\\TG\\.HIDDEN", 0x21, false},
      {"C:\\TG\\", 0x27, false},
      {"C:\\T?\\CONFIG.TG", 0x27, false},  // wildcards only in the last part
      {"C:\\NOWHERE\\*.*", 0x27, false},
      {"Q:\\TG\\CONFIG.TG", 0x27, false},
      {"tg\\temp1\\dorinfo1.def", 0x27, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::FindFirst(c.name, c.mask), c.found) << c.name << " mask " << int(c.mask);
  }
}

TEST_F(DosFileTest, ASearchWithEveryDescriptorUsedIsTooManyOpenFiles) {
  // Descriptors are used up for real: the limit lowered to the next free one.
  const int next = dup(0);
  ASSERT_GE(next, 0);
  close(next);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  int err = 0;
  const bool found = plat::FindFirst("C:\\TG\\CONFIG.TG", 0x27, &err);
  std::string path;
  const int resolve = plat::ResolvePath("C:\\TG\\data\\USERS.IDX", &path);  // "Data" by listing
  plat::TextFile t;
  const int open = plat::TextOpen(&t, "C:\\TG\\CONFIG.TG", 2);
  const plat::FileError last = plat::LastFileError();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_FALSE(found);
  EXPECT_EQ(err, plat::kErrTooManyFiles);
  EXPECT_EQ(resolve, plat::kErrTooManyFiles);
  EXPECT_EQ(open, plat::kErrTooManyFiles);
  EXPECT_EQ(last.code, plat::kErrTooManyFiles);
  EXPECT_EQ(fs::path(last.path).filename(), "CONFIG.TG");  // as far as it was resolved
  EXPECT_EQ(last.reason, std::strerror(EMFILE));
  // With descriptors free again the same file is there, and a missing one is only missing.
  EXPECT_TRUE(plat::FindFirst("C:\\TG\\CONFIG.TG", 0x27, &err));
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(plat::FindFirst("C:\\TG\\NONE.TG", 0x27, &err));
  EXPECT_TRUE(plat::IsNotFound(err));
  EXPECT_FALSE(plat::FindFirst("C:\\NOWHERE\\NONE.TG", 0x27, &err));
  EXPECT_EQ(err, plat::kErrPathNotFound);
}

// Three records of four bytes and a trailing part-record of two.
class TypedFileTest : public DosFileTest {
 protected:
  void SetUp() override {
    DosFileTest::SetUp();
    Write("TG/Data/Recs.Dat", std::string("AAAABBBBCCCCdd"));
  }
};

TEST_F(TypedFileTest, ReadsSeeksAndEndsByBytePosition) {
  plat::TypedFile f;
  ASSERT_EQ(plat::TypedOpen(&f, "C:\\TG\\DATA\\RECS.DAT", 4), 0);
  char rec[5] = {};
  std::string seen;
  while (!plat::TypedEof(&f)) {
    int err = plat::TypedRead(&f, rec);
    if (err != 0) {
      // The part-record: the end test said "more", the read fails.
      EXPECT_EQ(err, plat::kErrReadPastEnd);
      break;
    }
    seen += rec;
  }
  EXPECT_EQ(seen, "AAAABBBBCCCC");
  EXPECT_TRUE(plat::TypedEof(&f));  // the failed read moved on to the end

  ASSERT_EQ(plat::TypedSeek(&f, 1), 0);
  EXPECT_FALSE(plat::TypedEof(&f));
  ASSERT_EQ(plat::TypedRead(&f, rec), 0);
  EXPECT_STREQ(rec, "BBBB");
  for (int64_t past :
       {int64_t{3}, int64_t{4}, int64_t{1000}, int64_t{-1}, int64_t{-2}, INT64_MIN, INT64_MAX}) {
    ASSERT_EQ(plat::TypedSeek(&f, past), 0) << past;
    EXPECT_EQ(plat::TypedRead(&f, rec), plat::kErrReadPastEnd) << past;
    EXPECT_TRUE(plat::TypedEof(&f)) << past;
  }
  EXPECT_EQ(plat::TypedClose(&f), 0);
  EXPECT_EQ(f.handle, -1);
}

TEST_F(TypedFileTest, ReadManyTakesWholeRecordsOnly) {
  plat::TypedFile f;
  ASSERT_EQ(plat::TypedOpen(&f, "C:\\TG\\DATA\\RECS.DAT", 4), 0);
  char buf[64] = {};
  size_t got = 99;
  ASSERT_EQ(plat::TypedReadMany(&f, buf, 2, &got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(buf, 8), "AAAABBBB");
  ASSERT_EQ(plat::TypedReadMany(&f, buf, 10, &got), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(std::string(buf, 4), "CCCC");
  EXPECT_EQ(f.pos, 12u);  // left before the part-record
  EXPECT_FALSE(plat::TypedEof(&f));
  ASSERT_EQ(plat::TypedReadMany(&f, buf, 10, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(plat::TypedRead(&f, buf), plat::kErrReadPastEnd);
  EXPECT_EQ(plat::TypedClose(&f), 0);
}

// The counter of read system calls that the kernel keeps for this process.
long ReadSyscalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = -1;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST_F(DosFileTest, ReadManyIsOneBlockReadNotOneCallPerRecord) {
  constexpr size_t kRecs = 5000, kSize = 39;
  Write("TG/Data/Big.Idx", std::string(kRecs * kSize, 'x'));
  plat::TypedFile f;
  ASSERT_EQ(plat::TypedOpen(&f, "C:\\TG\\DATA\\BIG.IDX", kSize), 0);
  std::vector<char> buf(kRecs * kSize);
  long first = ReadSyscalls();
  if (first < 0) GTEST_SKIP() << "no /proc/self/io";
  long before = ReadSyscalls();
  long overhead = before - first;  // the reads of /proc/self/io itself
  size_t got = 0;
  ASSERT_EQ(plat::TypedReadMany(&f, buf.data(), kRecs, &got), 0);
  long calls = ReadSyscalls() - before - overhead;
  EXPECT_EQ(got, kRecs);
  EXPECT_LE(calls, 3);
  EXPECT_EQ(plat::TypedClose(&f), 0);
}

TEST_F(DosFileTest, OpenRefusals) {
  fs::create_directories(Path("TG/Sub.Dir"));
  plat::TypedFile f;
  EXPECT_EQ(plat::TypedOpen(&f, "C:\\TG\\SUB.DIR", 4), plat::kErrAccessDenied);
  EXPECT_EQ(plat::TypedOpen(&f, "C:\\TG\\", 4), plat::kErrAccessDenied);
  EXPECT_EQ(plat::TypedOpen(&f, "C:\\TG\\NONE.DAT", 4), plat::kErrFileNotFound);
  EXPECT_EQ(plat::TypedOpen(&f, "C:\\NONE\\NONE.DAT", 4), plat::kErrPathNotFound);
  EXPECT_EQ(f.handle, -1);
  ASSERT_EQ(mkfifo(Path("TG/Pipe").c_str(), 0600), 0);
  EXPECT_EQ(plat::TypedOpen(&f, "C:\\TG\\PIPE", 4), plat::kErrAccessDenied);  // never blocks
}

TEST_F(DosFileTest, UnreadableFileIsAccessDenied) {
  chmod(Path("TG/Config.Tg").c_str(), 0);
  chmod(root_.c_str(), 0755);
  // Root reads every file, so the open is tried by a process without that right.
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    plat::TypedFile f;
    _exit(plat::TypedOpen(&f, "C:\\TG\\CONFIG.TG", 4));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), plat::kErrAccessDenied);
}

TEST_F(DosFileTest, EmptyFileIsAtEndAtOnce) {
  Write("TG/Data/Empty.Idx", "");
  plat::TypedFile f;
  ASSERT_EQ(plat::TypedOpen(&f, "C:\\TG\\DATA\\EMPTY.IDX", 39), 0);
  EXPECT_TRUE(plat::TypedEof(&f));
  char rec[39];
  EXPECT_EQ(plat::TypedRead(&f, rec), plat::kErrReadPastEnd);
  EXPECT_EQ(plat::TypedClose(&f), 0);
}

// A second process that takes a lock on a file on request and answers over pipes.
class OtherProcess {
 public:
  explicit OtherProcess(const std::string& path) {
    int to_child[2], to_parent[2];
    if (pipe(to_child) != 0 || pipe(to_parent) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(to_parent[0]);
      int fd = open(path.c_str(), O_RDWR);
      char cmd;
      while (read(to_child[0], &cmd, 1) == 1) {
        struct flock lk;
        std::memset(&lk, 0, sizeof lk);
        lk.l_whence = SEEK_SET;
        lk.l_type = cmd == 'w' ? F_WRLCK : F_UNLCK;
        char answer = fcntl(fd, F_SETLK, &lk) == 0 ? 'y' : 'n';
        if (write(to_parent[1], &answer, 1) != 1) break;
      }
      _exit(0);
    }
    close(to_child[0]);
    close(to_parent[1]);
    cmd_ = to_child[1];
    answer_ = to_parent[0];
  }
  ~OtherProcess() {
    close(cmd_);
    close(answer_);
    int status;
    waitpid(pid_, &status, 0);
  }
  // 'w' takes a write lock on the whole file, 'u' lets go; true when the call succeeded.
  bool Ask(char cmd) {
    char answer = 0;
    if (write(cmd_, &cmd, 1) != 1 || read(answer_, &answer, 1) != 1) return false;
    return answer == 'y';
  }

 private:
  pid_t pid_ = -1;
  int cmd_ = -1, answer_ = -1;
};

TEST_F(DosFileTest, DenyWriteIsRefusedWhileAnotherProcessWrites) {
  OtherProcess other(Path("TG/Data/Users.Idx"));
  ASSERT_TRUE(other.Ask('w'));
  struct Case {
    uint8_t mode;
    int err;
  } cases[] = {{0x22, plat::kErrAccessDenied}, {0x20, plat::kErrAccessDenied}, {2, 0}, {0x42, 0}};
  for (const Case& c : cases) {
    plat::SetFileMode(c.mode);
    plat::TypedFile f;
    EXPECT_EQ(plat::TypedOpen(&f, "C:\\TG\\DATA\\USERS.IDX", 39), c.err) << int(c.mode);
    if (c.err == 0) {
      EXPECT_EQ(plat::TypedClose(&f), 0);
    }
    plat::TextFile t;
    EXPECT_EQ(plat::TextOpen(&t, "C:\\TG\\DATA\\USERS.IDX", c.mode), c.err) << int(c.mode);
    if (c.err == 0) {
      EXPECT_EQ(plat::TextClose(&t), 0);
    }
  }
  ASSERT_TRUE(other.Ask('u'));
  plat::SetFileMode(0x22);
  plat::TypedFile f;
  EXPECT_EQ(plat::TypedOpen(&f, "C:\\TG\\DATA\\USERS.IDX", 39), 0);
  EXPECT_EQ(plat::TypedClose(&f), 0);
}

TEST_F(DosFileTest, DenyWriteHoldsOffWritersUntilClose) {
  OtherProcess other(Path("TG/Data/Users.Idx"));
  plat::SetFileMode(0x22);
  plat::TypedFile f;
  ASSERT_EQ(plat::TypedOpen(&f, "C:\\TG\\DATA\\USERS.IDX", 39), 0);
  EXPECT_FALSE(other.Ask('w'));
  ASSERT_EQ(plat::TypedClose(&f), 0);
  EXPECT_TRUE(other.Ask('w'));
  ASSERT_TRUE(other.Ask('u'));

  // The same for a text file opened with 20h, and none for deny-none.
  plat::TextFile t;
  ASSERT_EQ(plat::TextOpen(&t, "C:\\TG\\DATA\\USERS.IDX", 0x20), 0);
  EXPECT_FALSE(other.Ask('w'));
  ASSERT_EQ(plat::TextClose(&t), 0);
  ASSERT_EQ(plat::TextOpen(&t, "C:\\TG\\DATA\\USERS.IDX", 0x40), 0);
  EXPECT_TRUE(other.Ask('w'));
  EXPECT_TRUE(other.Ask('u'));
  ASSERT_EQ(plat::TextClose(&t), 0);
}

TEST_F(DosFileTest, OpenModeWithInvalidAccessCodeIsRefused) {
  plat::SetFileMode(0x07);
  plat::TypedFile f;
  EXPECT_NE(plat::TypedOpen(&f, "C:\\TG\\CONFIG.TG", 4), 0);
  plat::SetFileMode(0x72);
  EXPECT_NE(plat::TypedOpen(&f, "C:\\TG\\CONFIG.TG", 4), 0);
  EXPECT_EQ(f.handle, -1);
}

std::vector<std::string> ReadLines(const std::string& dos, int count) {
  plat::TextFile t;
  std::vector<std::string> lines;
  if (plat::TextOpen(&t, dos, 2) != 0) return lines;
  for (int i = 0; i < count; ++i) {
    std::string line = "junk";
    if (plat::TextReadLine(&t, &line) != 0) break;
    lines.push_back(line);
  }
  plat::TextClose(&t);
  return lines;
}

TEST_F(DosFileTest, TextLinesEndInCrLfOrLf) {
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    V lines;  // five lines read
  } cases[] = {
      {"MY BOARD\r\nJOHN\r\n\r\nCOM2\r\n", {"MY BOARD", "JOHN", "", "COM2", ""}},
      {"one\ntwo\r\nthree", {"one", "two", "three", "", ""}},
      {"a\rb\r\nc\r", {"a\rb", "c", "", "", ""}},  // a lone CR is no line end
      {"", {"", "", "", "", ""}},
      {"x\r\n\x1aignored\r\n", {"x", "", "", "", ""}},  // Ctrl-Z ends the text
  };
  for (const Case& c : cases) {
    Write("TG/Drop.Txt", c.bytes);
    EXPECT_EQ(ReadLines("C:\\TG\\DROP.TXT", 5), c.lines) << c.bytes;
  }
}

TEST_F(DosFileTest, TextLinesAcrossBufferRefills) {
  // Lines longer than one read, with the CR of a CR LF falling at a chunk boundary.
  std::string expect_a(4095, 'a'), expect_b(9000, 'b');
  Write("TG/Long.Txt", expect_a + "\r\n" + expect_b + "\r\nend");
  plat::TextFile t;
  ASSERT_EQ(plat::TextOpen(&t, "C:\\TG\\LONG.TXT", 0x20), 0);
  std::string line;
  EXPECT_FALSE(plat::TextEof(&t));
  ASSERT_EQ(plat::TextReadLine(&t, &line), 0);
  EXPECT_EQ(line, expect_a.substr(0, 255));
  ASSERT_EQ(plat::TextReadLine(&t, &line), 0);
  EXPECT_EQ(line, expect_b.substr(0, 255));
  EXPECT_FALSE(plat::TextEof(&t));
  ASSERT_EQ(plat::TextReadLine(&t, &line), 0);
  EXPECT_EQ(line, "end");
  EXPECT_TRUE(plat::TextEof(&t));
  ASSERT_EQ(plat::TextReadLine(&t, &line), 0);
  EXPECT_EQ(line, "");
  EXPECT_EQ(plat::TextClose(&t), 0);
  EXPECT_NE(plat::TextReadLine(&t, &line), 0);  // closed
}

TEST_F(DosFileTest, LongLinesKeepTheirFirst255Characters) {
  const std::string a255(255, 'a');
  struct Case {
    std::string bytes;
    std::string first, second;  // the first two lines read
  } cases[] = {
      {a255 + "\r\nnext", a255, "next"},
      {a255 + "b\r\nnext", a255, "next"},
      {std::string(254, 'a') + "\r\nnext", std::string(254, 'a'), "next"},
      {a255 + "\rb\nnext", a255, "next"},  // a lone CR past the kept part
      {std::string(254, 'a') + "\rb\nnext", std::string(254, 'a') + "\r", "next"},
      {a255 + std::string(5000, 'z') + "\r", a255, ""},     // no line end, a CR at the end
      {std::string(4095, 'a') + "\r\nnext", a255, "next"},  // the CR ends one chunk
      {std::string(4096, 'a') + "\n\x1a" + "gone", a255, ""},
  };
  for (const Case& c : cases) {
    Write("TG/Drop.Txt", c.bytes);
    std::vector<std::string> lines = ReadLines("C:\\TG\\DROP.TXT", 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.first) << c.bytes.size();
    EXPECT_EQ(lines[1], c.second) << c.bytes.size();
  }
}

TEST_F(DosFileTest, ALineWithoutEndIsReadInBoundedPieces) {
  // Four megabytes with no line end, then a second line: nothing of the first is held beyond
  // its kept part and one read's buffer.
  Write("TG/Huge.Txt", std::string(4 << 20, 'x') + "\nsecond\n");
  plat::TextFile t;
  ASSERT_EQ(plat::TextOpen(&t, "C:\\TG\\HUGE.TXT", 0x20), 0);
  std::string line;
  ASSERT_EQ(plat::TextReadLine(&t, &line), 0);
  EXPECT_EQ(line, std::string(255, 'x'));
  EXPECT_LT(t.buf.capacity(), 16384u);
  EXPECT_LT(line.capacity(), 1024u);
  ASSERT_EQ(plat::TextReadLine(&t, &line), 0);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(plat::TextClose(&t), 0);
}

TEST_F(DosFileTest, TextOpenErrors) {
  plat::TextFile t;
  EXPECT_EQ(plat::TextOpen(&t, "C:\\TG\\TEMP1\\DORINFO2.DEF", 0x20), plat::kErrFileNotFound);
  EXPECT_EQ(plat::TextOpen(&t, "C:\\TG\\TEMP2\\DORINFO1.DEF", 0x20), plat::kErrPathNotFound);
  EXPECT_EQ(plat::TextOpen(&t, "C:\\TG\\TEMP1", 0x20), plat::kErrAccessDenied);
  EXPECT_EQ(t.handle, -1);
}

// Failures of the host's file system that the real disk does not give on demand: the table
// is the simulated one with some file slots replaced. Every handle the slots open is closed.
struct HostFiles {
  static inline const plat::Ops* real = nullptr;
  static inline int open_handles = 0;
  static inline int open_error = 0;  // the refusal of file_open when not 0
  static inline bool lock_ok = true, read_ok = true, close_ok = true;

  static int Open(const std::string& path, int* handle, plat::FileKind* kind, uint64_t* size) {
    if (open_error != 0) return open_error;
    int err = real->file_open(path, handle, kind, size);
    if (err == 0) ++open_handles;
    return err;
  }
  static bool Lock(int handle) { return lock_ok && real->file_lock_shared(handle); }
  static bool Read(int handle, uint64_t pos, void* buf, size_t len, size_t* got) {
    if (!read_ok) {
      *got = 0;
      return false;
    }
    return real->file_read(handle, pos, buf, len, got);
  }
  static bool Close(int handle) {
    if (real->file_close(handle)) --open_handles;
    return close_ok;
  }
};

class HostFailureTest : public TypedFileTest {
 protected:
  void SetUp() override {
    TypedFileTest::SetUp();
    Write("TG/Lines.Txt", "one\r\ntwo\r\n");
    HostFiles::real = &plat::Active();
    HostFiles::open_handles = 0;
    HostFiles::open_error = 0;
    HostFiles::lock_ok = HostFiles::read_ok = HostFiles::close_ok = true;
    ops_ = plat::Active();
    ops_.file_open = HostFiles::Open;
    ops_.file_lock_shared = HostFiles::Lock;
    ops_.file_read = HostFiles::Read;
    ops_.file_close = HostFiles::Close;
    plat::Install(&ops_);
  }
  void TearDown() override {
    EXPECT_EQ(HostFiles::open_handles, 0) << "a handle was left open";
    TypedFileTest::TearDown();
  }
  // The typed file of four-byte records and the text file, both open.
  static void OpenBoth(plat::TypedFile* f, plat::TextFile* t) {
    ASSERT_EQ(plat::TypedOpen(f, "C:\\TG\\DATA\\RECS.DAT", 4), 0);
    ASSERT_EQ(plat::TextOpen(t, "C:\\TG\\LINES.TXT", 2), 0);
  }
  plat::Ops ops_{};
};

TEST_F(HostFailureTest, OpenRefusalsKeepTheHostsErrorAndLeaveNothingOpen) {
  struct Case {
    int open_error;
    bool lock_ok;
    uint8_t mode;
    int err;
  } cases[] = {
      {plat::kErrTooManyFiles, true, 2, plat::kErrTooManyFiles},
      {plat::kErrAccessDenied, true, 2, plat::kErrAccessDenied},
      {0, false, 0x22, plat::kErrAccessDenied},  // the lock refused: the file is closed again
      {0, false, 0x20, plat::kErrAccessDenied},
      {0, false, 0x42, 0},  // deny none asks for no lock
      {0, false, 2, 0},
  };
  for (const Case& c : cases) {
    HostFiles::open_error = c.open_error;
    HostFiles::lock_ok = c.lock_ok;
    plat::SetFileMode(c.mode);
    plat::TypedFile f;
    EXPECT_EQ(plat::TypedOpen(&f, "C:\\TG\\DATA\\RECS.DAT", 4), c.err) << int(c.mode);
    if (c.err == 0) {
      EXPECT_EQ(plat::TypedClose(&f), 0);
    }
    EXPECT_EQ(f.handle, -1);
    plat::TextFile t;
    EXPECT_EQ(plat::TextOpen(&t, "C:\\TG\\LINES.TXT", c.mode), c.err) << int(c.mode);
    if (c.err == 0) {
      EXPECT_EQ(plat::TextClose(&t), 0);
    }
    EXPECT_EQ(t.handle, -1);
  }
}

TEST_F(HostFailureTest, ReadErrorsAreReadPastEnd) {
  plat::TypedFile f;
  plat::TextFile t;
  ASSERT_NO_FATAL_FAILURE(OpenBoth(&f, &t));
  HostFiles::read_ok = false;
  char buf[16];
  size_t got = 99;
  EXPECT_EQ(plat::TypedRead(&f, buf), plat::kErrReadPastEnd);
  EXPECT_EQ(plat::TypedReadMany(&f, buf, 2, &got), plat::kErrReadPastEnd);
  EXPECT_EQ(got, 0u);
  std::string line = "junk";
  EXPECT_EQ(plat::TextReadLine(&t, &line), plat::kErrReadPastEnd);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(plat::TextEof(&t));  // nothing more can be read
  // The host reads again: the text goes on from its start, the typed file where it stood.
  HostFiles::read_ok = true;
  EXPECT_EQ(plat::TextReadLine(&t, &line), 0);
  EXPECT_EQ(line, "one");
  EXPECT_EQ(plat::TypedRead(&f, buf), 0);
  EXPECT_EQ(std::string(buf, 4), "AAAA");
  EXPECT_EQ(plat::TypedClose(&f), 0);
  EXPECT_EQ(plat::TextClose(&t), 0);
}

TEST_F(HostFailureTest, FailedCloseIsAccessDeniedAndTheFileCountsAsClosed) {
  plat::TypedFile f;
  plat::TextFile t;
  ASSERT_NO_FATAL_FAILURE(OpenBoth(&f, &t));
  HostFiles::close_ok = false;
  EXPECT_EQ(plat::TypedClose(&f), plat::kErrAccessDenied);
  EXPECT_EQ(plat::TextClose(&t), plat::kErrAccessDenied);
  EXPECT_EQ(f.handle, -1);
  EXPECT_EQ(t.handle, -1);
  char rec[4];
  EXPECT_NE(plat::TypedRead(&f, rec), 0);  // not open any more
}

}  // namespace
