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

}  // namespace plat
