// DOS file services over the host's file system (the table's file slots, platform.h): board
// paths with drive letters, backslashes and upper-case names are resolved to real files; typed
// files of fixed record size and text files are read only, with the DOS sharing modes turned
// into the host's shared locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// DOS error numbers and the runtime's own code for a read past the end of a file.
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrNoMemory = 8;
constexpr int kErrNoMoreFiles = 18;
constexpr int kErrReadPastEnd = 100;
// The runtime's critical error "device read fault": the disk failed to give what was asked.
constexpr int kErrReadFault = 161;

// Whether an error number says only that the file or its directory is not there.
inline bool IsNotFound(int error) {
  return error == kErrFileNotFound || error == kErrPathNotFound || error == kErrNoMoreFiles;
}

// The last failure of the file services: its error number, the host path as far as it was
// resolved (the rest as written) and the system's own words for the cause ("Too many open
// files"). For the sysop's report; a failure that is only a missing file is kept as well.
// Cleared by each open.
struct FileError {
  int code = 0;
  std::string path;
  std::string reason;
};
const FileError& LastFileError();

// DOS open modes.
constexpr uint8_t kModeReadOnly = 0x00;       // read, compatibility
constexpr uint8_t kModeCompat = 0x02;         // read and write, compatibility (the default)
constexpr uint8_t kModeReadDenyWrite = 0x20;  // read, others denied writing
constexpr uint8_t kModeDenyWrite = 0x22;      // read and write, others denied writing
constexpr uint8_t kModeDenyNone = 0x42;       // read and write, nothing denied

// The open mode for typed files opened from now on (the runtime's FileMode): 2 compatibility,
// 0x22 deny write, 0x42 deny none, 0x20 read with deny write. Files are always opened for
// reading only; a deny-write mode takes a shared lock and is refused (error 5) while another
// process holds a write lock.
void SetFileMode(uint8_t mode);
uint8_t FileMode();

// Find-first with an attribute mask (0x27: read-only, hidden, system, archive; directories and
// the volume label are never matched by it). The name may hold ? and * in its last part.
// *error (when given) receives 0 when a file matched, 2, 3 or 18 when none is there, and the
// error number of the failure when the search could not be made (4 too many open files, 5
// access denied, 161 a read fault): then it is not known whether the file is there.
bool FindFirst(const std::string& dos_name, uint8_t attr_mask, int* error = nullptr);

// Resolves a DOS path to a host path: a leading "X:" through DOSDRIVE_X (the environment,
// get_env), backslashes as separators, each part matched case-insensitively. Returns the
// error number: 0, 2 or 3, or that of a directory that could not be searched.
int ResolvePath(const std::string& dos_name, std::string* host_path);

// handle is the file slots' handle, -1 while closed.
struct TypedFile {
  int handle = -1;
  size_t rec_size = 0;
  uint64_t pos = 0;   // byte position
  uint64_t size = 0;  // file size at open
};
// Every call returns 0 or the error number. Read past the end gives kErrReadPastEnd.
int TypedOpen(TypedFile* f, const std::string& dos_name, size_t rec_size);  // at record 0
int TypedSeek(TypedFile* f, int64_t record);
int TypedRead(TypedFile* f, void* record);  // one record
// Reads up to max_records whole records (block reads for scans); *got is how many were read.
// A trailing part-record is not counted; TypedRead on it fails with kErrReadPastEnd.
int TypedReadMany(TypedFile* f, void* records, size_t max_records, size_t* got);
bool TypedEof(const TypedFile* f);
int TypedClose(TypedFile* f);

struct TextFile {
  int handle = -1;
  uint64_t pos = 0;  // byte position of the next read
  std::string buf;
  size_t at = 0;
  bool eof = false;
};
// Opens for reading with the given DOS open mode (0x20 takes the deny-write lock).
int TextOpen(TextFile* f, const std::string& dos_name, uint8_t open_mode);
// The characters of a text line that are kept, as a string of the runtime holds them.
constexpr size_t kTextLineMax = 255;
// Reads the next line, ending in CR LF or LF (the end is not kept). Only the first
// kTextLineMax characters are kept; the rest of a longer line is read past in pieces and never
// stored, so memory stays bounded whatever the file holds. At end of file the line is empty
// and the result 0 (reading on past the end of a text file gives empty lines).
int TextReadLine(TextFile* f, std::string* line);
bool TextEof(TextFile* f);
int TextClose(TextFile* f);

}  // namespace plat
