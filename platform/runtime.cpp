// The runtime over the console: a key read and a delay that act on a pending Ctrl-Break, and
// the runtime's report of an error (see runtime.h). Apart from the table itself
// (platform.cpp), so that the table knows no console, diagnostic or file of its own.
#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/dosfile.h"
#include "platform/platform.h"

namespace plat {

namespace {
std::string g_report;
}

const std::string& PendingReport() {
  return g_report;
}
void ClearPendingReport() {
  g_report.clear();
}

void RuntimeError(int code, uint32_t site, const std::string& also) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %d at %04X:%04X.", code,
                static_cast<unsigned>((site >> 16) & 0xFFFF), static_cast<unsigned>(site & 0xFFFF));
  // What failed, where the system looked: before the report, on the screen and at the exit.
  const FileError& file = LastFileError();
  if (file.code == code && !file.path.empty())
    Diagnostic(Active().full_path(file.path) + ": " + file.reason);
  if (!also.empty()) Diagnostic(also);
  g_report = text;
  if (Active().interactive_screen()) {
    ConLineEnd();
    ConWrite(std::string_view(text));
    ConLineEnd();
  }
  Halt(code);
}

uint8_t ReadKey() {
  const Ops& o = Active();
  if (o.break_pending()) ConWrite(std::string_view());  // the console acts on it
  uint8_t k = o.read_key();
  if (o.break_pending()) ConWrite(std::string_view());
  return k;
}

// A Ctrl-Break during a delay is acted on when it ends (a delay ends early for one), as DOS
// does at its next call, so that a wait of the door's (the driver's, a locked file's retries)
// cannot hold it; not while the exit chain runs.
void Delay(uint32_t ms) {
  const Ops& o = Active();
  o.delay_ms(ms);
  if (!Halting() && o.break_pending()) ConWrite(std::string_view());  // the console acts on it
}

namespace {

uint32_t g_failure_site = 0;

// The runtime error for a failure that ends the program: memory that could not be had (an
// exception that could not even be made counts as one), or any other.
int FailureCode(const std::exception_ptr& failure) {
  if (!failure) return kErrHeapOverflow;
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return kErrHeapOverflow;
  } catch (const std::length_error&) {
    return kErrHeapOverflow;
  } catch (...) {
    return kErrUnhandledFailure;
  }
}

[[noreturn]] void ReportFailure(int code) {
  if (!Installed()) {  // before the table is in force: the report alone
    std::fprintf(stderr, "Runtime error %d at %04X:%04X.\n", code,
                 static_cast<unsigned>((g_failure_site >> 16) & 0xFFFF),
                 static_cast<unsigned>(g_failure_site & 0xFFFF));
    std::_Exit(code);
  }
  RuntimeError(code, g_failure_site);
}

// What ends the program instead of an abort: an exception that nothing takes (one thrown
// through a routine that may not throw), or one the runtime had no memory to make.
[[noreturn]] void OnTerminate() {
  static bool once = false;
  if (once) std::abort();  // the report itself failed
  once = true;
  ReportFailure(FailureCode(std::current_exception()));
}

}  // namespace

void RunReportingFailures(void (*body)(), uint32_t site) {
  g_failure_site = site;
  std::set_terminate(OnTerminate);
  int code = 0;
  try {
    body();
    return;
  } catch (const std::bad_alloc&) {
    code = kErrHeapOverflow;
  } catch (const std::length_error&) {
    code = kErrHeapOverflow;
  } catch (const std::exception&) {
    code = kErrUnhandledFailure;
  }
  // Reported outside the handler: the memory the failed request held is given back first.
  ReportFailure(code);
}

}  // namespace plat
