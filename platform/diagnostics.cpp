#include "platform/diagnostics.h"

#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/platform.h"

namespace plat {

namespace {

constexpr size_t kEarlyMax = 16;  // diagnostics kept until the call log is there

DiagnosticLog g_log = nullptr;
std::vector<std::string> g_early;

}  // namespace

void LogDiagnostic(const std::string& text) {
  if (g_log != nullptr) {
    g_log(text);
  } else if (g_early.size() < kEarlyMax) {
    g_early.push_back(text);
  }
}

void SetDiagnosticLog(DiagnosticLog log) {
  g_log = log;
  std::vector<std::string> early;
  early.swap(g_early);
  if (log == nullptr) return;
  for (const std::string& text : early) log(text);
}

void Diagnostic(const std::string& text) {
  if (!Installed()) return;
  const Ops& ops = Active();
  const std::string line = "qscan: " + text;
  if (ops.interactive_screen()) {
    // On a line of its own, in the console's colours of the moment; a setting's or a board
    // file's bytes as their glyphs.
    if (ConWhereX() != 1) ConLineEnd();
    ConWriteGlyphs(std::string_view(line));
    ConLineEnd();
  }
  ops.sysop_diagnostic(line);
  LogDiagnostic(text);
}

}  // namespace plat
