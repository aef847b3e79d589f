#include "platform/diagnostics.h"

#include <string_view>

#include "platform/console.h"
#include "platform/platform.h"

namespace plat {

void Diagnostic(const std::string& text) {
  if (!Installed()) return;
  const Ops& ops = Active();
  const std::string line = "qscan: " + text;
  if (ops.interactive_screen()) {
    // On a line of its own, in the console's colours of the moment.
    if (ConWhereX() != 1) ConLineEnd();
    ConWrite(std::string_view(line));
    ConLineEnd();
  }
  ops.sysop_diagnostic(line);
}

}  // namespace plat
