// DOS file services over the host's file system, reached through the table's file slots.
//
// Paths: "X:" at the front names a drive, looked up in DOSDRIVE_X (the letter in upper case);
// the rest is split at "\" and "/". Without a drive, a path that starts with a separator is an
// absolute Linux path and any other is relative to the working directory; with a drive, the
// path is taken from the drive's directory either way (a drive keeps no current directory).
// Every part is matched exactly first and otherwise without regard to ASCII case; when several
// entries differ only in case, the first in byte order is taken so the answer never depends on
// the order of the directory.
//
// Opens: always read-only. The sharing bits of the DOS open mode decide the lock: deny write
// (and deny all, which a read-only open can only approach) takes a shared lock over the whole
// file and is refused with error 5 while another process holds a write lock on any part of
// it; compatibility, deny read and deny none take no lock. Where the file system offers no
// locks at all the file is opened unlocked, as DOS opens it without SHARE.
#include "platform/dosfile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/platform.h"

namespace plat {
namespace {

// Error numbers used here beyond those in the header: an invalid access code in the open mode
// and a file that is not open.
constexpr int kErrInvalidAccess = 12;
constexpr int kErrFileNotOpen = 103;

uint8_t g_file_mode = kModeCompat;
FileError g_last_error;

// Notes a failure at path and returns its error number (0 passes through).
int Note(int error, const std::string& path) {
  if (error != 0) {
    g_last_error.code = error;
    g_last_error.path = path;
    // (a name that no entry matches, in any letter case, is not an error of the system's)
    g_last_error.reason =
        IsNotFound(error) ? "No such file or directory" : Active().file_error_reason();
  }
  return error;
}

std::vector<std::pair<int, std::string>> g_paths;  // the host path of each open handle

const std::string& PathOf(int handle) {
  static const std::string kNone;
  for (const auto& [h, path] : g_paths)
    if (h == handle) return path;
  return kNone;
}

void ForgetPath(int handle) {
  std::erase_if(g_paths, [&](const auto& entry) { return entry.first == handle; });
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// What path names; *error as the file_kind slot gives it, noted when not 0.
FileKind KindOf(const std::string& path, int* error) {
  FileKind kind = Active().file_kind(path, error);
  Note(*error, path);
  return kind;
}

// The names in dir ("" is the working directory). Returns 0 or the error number.
int ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  const std::string host_dir = dir.empty() ? "." : dir;
  return Note(Active().list_directory(host_dir, names), host_dir);
}

// Finds name in dir: the exact name, or else the first entry equal to it but for case. With
// want_dir only directories count. Returns 0, kErrFileNotFound when there is none, or the
// error number of a failure to search.
int FindEntry(const std::string& dir, const std::string& name, bool want_dir, std::string* found) {
  std::string exact = Join(dir, name);
  int err = 0;
  FileKind kind = KindOf(exact, &err);
  if (err != 0) return err;
  if (want_dir ? kind == FileKind::kDirectory : kind != FileKind::kMissing) {
    *found = exact;
    return 0;
  }
  std::vector<std::string> names;
  err = ListDirectory(dir, &names);
  if (err != 0) return err;
  std::string best;
  bool have = false;
  for (const std::string& entry : names) {
    if (!SameIgnoringCase(name, entry.c_str())) continue;
    if (want_dir) {
      kind = KindOf(Join(dir, entry), &err);
      if (err != 0) return err;
      if (kind != FileKind::kDirectory) continue;
    }
    if (!have || entry < best) {
      best = entry;
      have = true;
    }
  }
  if (!have) return kErrFileNotFound;
  *found = Join(dir, best);
  return 0;
}

// Splits a DOS name into the base directory and its parts. Returns 0 or the error number for
// an unmapped drive.
int SplitPath(const std::string& dos_name, std::string* base, std::vector<std::string>* parts,
              bool* ends_in_separator) {
  std::string rest = dos_name;
  base->clear();
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    char letter = static_cast<char>(rest[0] & ~0x20);
    std::string var = std::string("DOSDRIVE_") + letter;
    std::string root;
    if (!Active().get_env(var, &root) || root.empty()) return kErrPathNotFound;
    *base = root;
    rest.erase(0, 2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    *base = "/";
  }
  parts->clear();
  std::string part;
  for (char c : rest) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts->push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts->push_back(part);
  *ends_in_separator = !rest.empty() && IsSeparator(rest.back());
  return 0;
}

// Resolves every part but the last; *last receives the last part ("" when the name ends in a
// separator or names only a directory).
int ResolveDirectory(const std::string& dos_name, std::string* dir, std::string* last) {
  std::vector<std::string> parts;
  bool trailing = false;
  int err = SplitPath(dos_name, dir, &parts, &trailing);
  if (err != 0) return Note(err, dos_name);
  if (!dir->empty()) {
    FileKind kind = KindOf(*dir, &err);
    if (err != 0) return err;
    if (kind != FileKind::kDirectory) return Note(kErrPathNotFound, *dir);
  }
  last->clear();
  if (!trailing && !parts.empty()) {
    *last = parts.back();
    parts.pop_back();
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string next;
    err = FindEntry(*dir, parts[i], true, &next);
    if (err != 0) {
      // The sysop is shown the path as far as it was found, the rest as written.
      std::string rest = Join(*dir, parts[i]);
      for (size_t j = i + 1; j < parts.size(); ++j) rest = Join(rest, parts[j]);
      if (!last->empty()) rest = Join(rest, *last);
      return Note(err == kErrFileNotFound ? kErrPathNotFound : err, rest);
    }
    *dir = next;
  }
  return 0;
}

// Opens the resolved file read-only with the sharing of open_mode. Directories and other
// files that are not regular files (devices, pipes) are refused with access denied, as DOS
// refuses to open a directory.
int OpenShared(const std::string& dos_name, uint8_t open_mode, int* handle_out,
               uint64_t* size_out) {
  g_last_error = FileError{};
  if ((open_mode & 0x07) > 2 || ((open_mode >> 4) & 0x07) > 4) return kErrInvalidAccess;
  std::string path;
  int err = ResolvePath(dos_name, &path);
  if (err != 0) {
    if (g_last_error.code == 0) Note(err, dos_name);
    return err;
  }
  const Ops& ops = Active();
  int handle = -1;
  FileKind kind = FileKind::kMissing;
  uint64_t size = 0;
  err = Note(ops.file_open(path, &handle, &kind, &size), path);
  if (err != 0) return err;
  int sharing = (open_mode >> 4) & 0x07;
  const bool regular = kind == FileKind::kRegular;
  if (!regular || ((sharing == 1 || sharing == 2) && !ops.file_lock_shared(handle))) {
    ops.file_close(handle);
    g_last_error = FileError{kErrAccessDenied, path,
                             regular ? "locked by another process" : "not a regular file"};
    return kErrAccessDenied;
  }
  ForgetPath(handle);
  g_paths.emplace_back(handle, path);
  *handle_out = handle;
  *size_out = size;
  return 0;
}

// Reads up to len bytes at pos; *got receives the count. Returns 0 or kErrReadPastEnd for a
// read error.
int ReadAt(int handle, uint64_t pos, void* buf, size_t len, size_t* got) {
  if (Active().file_read(handle, pos, buf, len, got)) return 0;
  g_last_error = FileError{kErrReadPastEnd, PathOf(handle), Active().file_error_reason()};
  return kErrReadPastEnd;
}

// A DOS file name pattern: ? is any one character, * any run of characters; a trailing ".*"
// also matches a name without an extension, as "*.*" matches every file under DOS. Letters
// compare without regard to case.
bool WildMatch(const char* pat, const char* name) {
  while (*pat != '\0') {
    if (*pat == '*') {
      while (*pat == '*') ++pat;
      if (*pat == '\0') return true;
      for (const char* n = name; *n != '\0'; ++n) {
        if (WildMatch(pat, n)) return true;
      }
      return WildMatch(pat, "");
    }
    if (*name == '\0') {
      return pat[0] == '.' && pat[1] == '*' && WildMatch(pat + 1, name);
    }
    if (*pat != '?' && AsciiLower(*pat) != AsciiLower(*name)) return false;
    ++pat;
    ++name;
  }
  return *name == '\0';
}

}  // namespace

void SetFileMode(uint8_t mode) {
  g_file_mode = mode;
}
uint8_t FileMode() {
  return g_file_mode;
}

int ResolvePath(const std::string& dos_name, std::string* host_path) {
  std::string dir, last;
  int err = ResolveDirectory(dos_name, &dir, &last);
  if (err != 0) return err;
  if (last.empty()) {
    // A name that ends in a separator, or a bare drive or root, names a directory.
    if (dos_name.empty()) return kErrFileNotFound;
    *host_path = dir.empty() ? "." : dir;
    return 0;
  }
  std::string found;
  err = FindEntry(dir, last, false, &found);
  if (err != 0) return Note(err, Join(dir, last));
  *host_path = found;
  return 0;
}

const FileError& LastFileError() {
  return g_last_error;
}

bool FindFirst(const std::string& dos_name, uint8_t attr_mask, int* error) {
  int unused = 0;
  int& err = error != nullptr ? *error : unused;
  std::string dir, pattern;
  err = ResolveDirectory(dos_name, &dir, &pattern);
  if (err != 0) return false;
  if (pattern.empty()) {
    err = Note(kErrNoMoreFiles, dir);
    return false;
  }
  bool with_dirs = (attr_mask & 0x10) != 0;
  bool with_hidden = (attr_mask & 0x02) != 0;
  std::vector<std::string> names;
  err = ListDirectory(dir, &names);
  if (err != 0) return false;
  for (const std::string& entry : names) {
    // A host name starting with a dot counts as hidden; "." and ".." are directories.
    if (entry[0] == '.' && !with_hidden) continue;
    if (!WildMatch(pattern.c_str(), entry.c_str())) continue;
    FileKind kind = KindOf(Join(dir, entry), &err);
    if (err != 0) return false;
    if (kind == FileKind::kRegular || (with_dirs && kind == FileKind::kDirectory)) return true;
  }
  err = Note(kErrNoMoreFiles, Join(dir, pattern));
  return false;
}

int TypedOpen(TypedFile* f, const std::string& dos_name, size_t rec_size) {
  if (rec_size == 0) return kErrInvalidAccess;
  int handle = -1;
  uint64_t size = 0;
  int err = OpenShared(dos_name, g_file_mode, &handle, &size);
  if (err != 0) return err;
  f->handle = handle;
  f->rec_size = rec_size;
  f->pos = 0;
  f->size = size;
  return 0;
}

int TypedSeek(TypedFile* f, int64_t record) {
  if (f->handle < 0) return kErrFileNotOpen;
  // DOS takes the position as an unsigned count, so a negative record lies far past the end:
  // the seek succeeds and the next read fails.
  if (record < 0 ||
      static_cast<uint64_t>(record) > std::numeric_limits<uint64_t>::max() / f->rec_size) {
    f->pos = std::numeric_limits<uint64_t>::max();
  } else {
    f->pos = static_cast<uint64_t>(record) * f->rec_size;
  }
  return 0;
}

int TypedRead(TypedFile* f, void* record) {
  if (f->handle < 0) return kErrFileNotOpen;
  size_t got = 0;
  int err = ReadAt(f->handle, f->pos, record, f->rec_size, &got);
  // The position moves by what was read, so a failed read of a part-record ends the file.
  f->pos += got;
  if (err != 0) return err;
  if (got == f->rec_size) return 0;
  g_last_error = FileError{kErrReadPastEnd, PathOf(f->handle), "ends before the end of the record"};
  return kErrReadPastEnd;
}

int TypedReadMany(TypedFile* f, void* records, size_t max_records, size_t* got) {
  *got = 0;
  if (f->handle < 0) return kErrFileNotOpen;
  if (max_records == 0) return 0;
  size_t limit = std::numeric_limits<size_t>::max() / f->rec_size;
  size_t want = std::min(max_records, limit) * f->rec_size;
  // No more than the whole records left at open: a scan then ends without an empty read.
  uint64_t left = f->size > f->pos ? (f->size - f->pos) / f->rec_size * f->rec_size : 0;
  if (left < want) want = static_cast<size_t>(left);
  if (want == 0) return 0;
  size_t bytes = 0;
  int err = ReadAt(f->handle, f->pos, records, want, &bytes);
  if (err != 0) return err;
  *got = bytes / f->rec_size;
  f->pos += *got * f->rec_size;
  return 0;
}

bool TypedEof(const TypedFile* f) {
  return f->handle < 0 || f->pos >= f->size;
}

int TypedClose(TypedFile* f) {
  if (f->handle < 0) return kErrFileNotOpen;
  bool closed = Active().file_close(f->handle);  // also releases the lock
  ForgetPath(f->handle);
  f->handle = -1;
  f->pos = 0;
  f->size = 0;
  return closed ? 0 : kErrAccessDenied;
}

// Text files end at the end of the data or at the first Ctrl-Z, the DOS end-of-file mark.
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kTextChunk = 4096;

// Reads the next chunk into the buffer, dropping what was already taken. Returns 0 or the error.
int TextFill(TextFile* f) {
  if (f->eof) return 0;
  f->buf.erase(0, f->at);
  f->at = 0;
  size_t old = f->buf.size();
  f->buf.resize(old + kTextChunk);
  size_t n = 0;
  if (ReadAt(f->handle, f->pos, f->buf.data() + old, kTextChunk, &n) != 0) {
    f->buf.resize(old);
    return kErrReadPastEnd;
  }
  f->pos += n;
  f->buf.resize(old + n);
  size_t z = f->buf.find(kCtrlZ, old);
  if (z != std::string::npos) {
    f->buf.resize(z);
    f->eof = true;
  } else if (n == 0) {
    f->eof = true;
  }
  return 0;
}

}  // namespace

int TextOpen(TextFile* f, const std::string& dos_name, uint8_t open_mode) {
  int handle = -1;
  uint64_t size = 0;
  int err = OpenShared(dos_name, open_mode, &handle, &size);
  if (err != 0) return err;
  f->handle = handle;
  f->pos = 0;
  f->buf.clear();
  f->at = 0;
  f->eof = false;
  return 0;
}

int TextReadLine(TextFile* f, std::string* line) {
  line->clear();
  if (f->handle < 0) return kErrFileNotOpen;
  // Only the first kTextLineMax characters are stored, and one more for a CR that may turn
  // out to end the line; the rest of a longer line is passed over a buffer at a time.
  bool cr_last = false;  // the last byte passed so far was a CR
  for (;;) {
    size_t lf = f->buf.find('\n', f->at);
    size_t end = lf == std::string::npos ? f->buf.size() : lf;
    if (end > f->at) {
      cr_last = f->buf[end - 1] == '\r';
      size_t room = kTextLineMax + 1 - std::min(line->size(), kTextLineMax + 1);
      line->append(f->buf, f->at, std::min(room, end - f->at));
    }
    if (lf != std::string::npos) {
      f->at = lf + 1;
      break;
    }
    f->at = f->buf.size();
    // At the end the last line has no line end (a lone CR at its end is dropped as well).
    if (f->eof) break;
    int err = TextFill(f);
    if (err != 0) {
      line->clear();
      return err;
    }
  }
  if (cr_last && !line->empty() && line->back() == '\r') line->pop_back();
  if (line->size() > kTextLineMax) line->resize(kTextLineMax);
  return 0;
}

bool TextEof(TextFile* f) {
  if (f->handle < 0) return true;
  while (f->at >= f->buf.size() && !f->eof) {
    if (TextFill(f) != 0) return true;
  }
  return f->at >= f->buf.size();
}

int TextClose(TextFile* f) {
  if (f->handle < 0) return kErrFileNotOpen;
  bool closed = Active().file_close(f->handle);
  ForgetPath(f->handle);
  f->handle = -1;
  f->pos = 0;
  f->buf.clear();
  f->at = 0;
  f->eof = false;
  return closed ? 0 : kErrAccessDenied;
}

}  // namespace plat
