#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

namespace {
const Ops* g_ops = nullptr;
std::vector<ExitProc> g_exit_chain;  // head first
bool g_halting = false;
int g_halt_code = 0;
}  // namespace

void Install(const Ops* ops) {
  g_ops = ops;
}

namespace {
bool g_door_open = false;
}
void SetDoorOpen(bool open) {
  g_door_open = open;
}
bool DoorIsOpen() {
  return g_door_open;
}

const Ops& Active() {
  return *g_ops;
}

bool Installed() {
  return g_ops != nullptr;
}

void AddExitProc(ExitProc proc) {
  g_exit_chain.insert(g_exit_chain.begin(), proc);
}

void RemoveExitProc(ExitProc proc) {
  for (auto it = g_exit_chain.begin(); it != g_exit_chain.end(); ++it) {
    if (*it == proc) {
      g_exit_chain.erase(it);
      return;
    }
  }
}

void Halt(int code) {
  if (!g_halting) {
    g_halting = true;
    g_halt_code = code;
    // Each routine may take itself out of the chain; run from a copy.
    std::vector<ExitProc> chain = g_exit_chain;
    g_exit_chain.clear();
    for (ExitProc p : chain) p();
  }
  g_halting = false;
  g_ops->exit_process(code);
  std::abort();  // not reached: exit_process never returns
}

bool Halting() {
  return g_halting;
}

int HaltCode() {
  return g_halt_code;
}

void ResetExitChain() {
  g_exit_chain.clear();
  g_halting = false;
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
  if (g_ops == nullptr) {  // before the table is in force: the report alone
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
