// Shared pieces of the fuzz targets: a scratch directory of this process for the board files
// a target writes, and a check that stops the run with a message when an invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// The process's own scratch directory, created on first use and removed at exit; the path
// ends in "/" so that file names can go straight behind it.
const std::string& ScratchDir();

// Writes bytes as the file name in the scratch directory (replacing it).
void WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
void WriteScratchFile(const std::string& name, std::string_view bytes);
void RemoveScratchFile(const std::string& name);

// Closes every descriptor still open on a scratch file. A run that ends in an I/O error
// leaves its files open, as a process that ends does; the next input must not inherit them.
// Returns how many there were: after a run that ended well, none may be left.
int CloseScratchFiles();

// Ends the run with a report (abort, so the fuzzer keeps the input) when cond is false.
void Check(bool cond, const char* what);

}  // namespace fuzz
