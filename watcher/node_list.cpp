#include "watcher/node_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "watcher/survey.h"
#include "watcher/text.h"

namespace watcher {

namespace {

std::string MinSec(int32_t seconds) {
  int64_t s = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld", seconds < 0 ? "-" : "",
                static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

}  // namespace

int NodeList() {
  Survey survey = AskNodes(-1);
  std::vector<const FoundNode*> up;
  for (const FoundNode& f : survey.found) {
    if (f.state == FoundNode::State::kAnswered) up.push_back(&f);
    if (f.state == FoundNode::State::kRefused)
      survey.notes.push_back(f.Shown() + " refused: " + f.why);
    if (f.state == FoundNode::State::kProblem) survey.notes.push_back(f.why);
  }
  if (up.empty()) {
    std::printf("No node is running.\n");
  } else {
    std::printf("Node  %-36s %9s %6s  %s\n", "Caller", "Time left", "Idle", "Board");
    for (const FoundNode* f : up) {
      // A node number found more than once, or a node of another user than its board's: each
      // with its owner.
      const bool twice = std::count_if(up.begin(), up.end(),
                                       [&](const FoundNode* o) { return o->node == f->node; }) > 1;
      const bool owner = twice || !OfItsBoard(*f);
      std::printf("%4d  %-36s %9s %6s  %s\n", f->node, Utf8(f->status.caller).c_str(),
                  MinSec(f->status.seconds_left).c_str(), MinSec(f->status.idle_seconds).c_str(),
                  FoundLabel(*f, owner).c_str());
    }
  }
  std::fflush(stdout);
  for (const std::string& note : survey.notes) std::fprintf(stderr, "qscan: %s\n", note.c_str());
  return 0;
}

}  // namespace watcher
