// The runtime over the table and the console: the key read and the delay that act on a pending
// Ctrl-Break (the console acts on it, console.h), and the runtime's report of an error, which
// names the file that failed (dosfile.h) and is written at the end of the process.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// A key read; acts on a pending Ctrl-Break first.
uint8_t ReadKey();
// A delay; a Ctrl-Break during it is acted on when it ends.
void Delay(uint32_t ms);

// The runtime's report of an input/output error: "Runtime error N at XXXX:YYYY." on standard
// error and the local screen, then Halt(N). site names the place in the program that failed.
// also: a diagnostic said after the file's own (the other place a file was looked for), or empty.
[[noreturn]] void RuntimeError(int code, uint32_t site, const std::string& also = std::string());
// Runs body; an exception that leaves it ends the program through the runtime's report as
// above, never without it: memory that cannot be had (std::bad_alloc, std::length_error) is
// runtime error 203, the runtime's heap overflow, and any other failure runtime error 217.
// Only exceptions of the standard library are taken; others pass on. From the call on, an
// end through std::terminate (an exception that nothing takes, or one that could not be made
// for want of memory) is reported the same way.
inline constexpr int kErrHeapOverflow = 203;
inline constexpr int kErrUnhandledFailure = 217;
void RunReportingFailures(void (*body)(), uint32_t site);
// The runtime's test after a file operation: an error number other than 0 is reported as above.
inline void CheckIo(int code, uint32_t site) {
  if (code != 0) RuntimeError(code, site);
}

// The report that RuntimeError left for the end of the process: the platform writes it to
// standard error once the terminal is back as it was. Empty when there is none.
const std::string& PendingReport();
void ClearPendingReport();

}  // namespace plat
